// The favourites page of a control. Not built yet: each says so in the log and does nothing
// else. (The task starters are in edge_control_task_starters.cpp.)

#include "browser/edge_control.h"
#include "platform/log.h"

namespace ZorvWeb {

namespace {
void NotBuilt(const char* what) { platform::LogWarning("control", std::string(what) + " is not available yet"); }
}  // namespace

void EdgeControl::ShowFavorites() { NotBuilt("the favourites page"); }
void EdgeControl::SaveFavorites(std::string /*message*/) { NotBuilt("saving favourites"); }

}  // namespace ZorvWeb
