#pragma once
// The AI service's status light: a radial gradient, green while the service runs, red when not.

#include "platform/radial_gradient.h"

namespace ZorvWeb {

platform::RadialGradient AiLight(bool running);

}  // namespace ZorvWeb
