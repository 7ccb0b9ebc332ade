// The company's script runner as the paycheck's events reach it without a call by name.
#pragma once

#include "outside/components/company/VoskCompany.h"

namespace vosk::paycheck::script {

// The company's script runner under its component's own interface: the object the company hands
// out has that type, so its members are called through a type the object really has (a type of
// this server's own would not be: calling a member through a type the object does not have is
// undefined, and the sanitizer build stops on it).
using EventRunner = ::IKVTSVBScript;

}  // namespace vosk::paycheck::script
