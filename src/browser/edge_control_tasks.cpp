// The task starters and the favourites page of a control. Not built yet: each says so in
// the log and does nothing else.

#include "browser/edge_control.h"
#include "platform/log.h"

namespace ZorvWeb {

namespace {
void NotBuilt(const char* what) { platform::LogWarning("control", std::string(what) + " is not available yet"); }
}  // namespace

void EdgeControl::ShowFavorites() { NotBuilt("the favourites page"); }
void EdgeControl::Dscl() { NotBuilt("the daily task"); }
void EdgeControl::qudogaochuizifh() { NotBuilt("automatic shipping"); }
void EdgeControl::Button_Click_5() { NotBuilt("the collect task"); }
void EdgeControl::mycaijisp_Click() { NotBuilt("the custom task"); }
void EdgeControl::SaveFavorites(std::string /*message*/) { NotBuilt("saving favourites"); }

}  // namespace ZorvWeb
