// The task starters of a control. Not built yet: each says so in the log and does nothing
// else.

#include "browser/edge_control.h"
#include "platform/log.h"

namespace ZorvWeb {

namespace {
void NotBuilt(const char* what) { platform::LogWarning("control", std::string(what) + " is not available yet"); }
}  // namespace

void EdgeControl::Dscl() { NotBuilt("the daily task"); }
void EdgeControl::qudogaochuizifh() { NotBuilt("automatic shipping"); }
void EdgeControl::Button_Click_5() { NotBuilt("the collect task"); }
void EdgeControl::mycaijisp_Click() { NotBuilt("the custom task"); }

}  // namespace ZorvWeb
