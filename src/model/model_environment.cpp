/*
 * Holds one process-wide environment pointer; registering another replaces it, and null clears it.
 */
#include "model/model_environment.h"

namespace ZorvWeb {
namespace {
ModelEnvironment* g_environment = nullptr;
}

void SetModelEnvironment(ModelEnvironment* env) { g_environment = env; }
ModelEnvironment* GetModelEnvironment() { return g_environment; }

}  // namespace ZorvWeb
