// The two shell commands the program reads through a pipe, answered from the
// sandbox's own files as the shell would answer them: the quib driver's
// major number from the driver-name table, and the listing of the flash
// images. No shell is started; any other command is refused.
#pragma once

#include <string>

#include "sandbox.h"

namespace lab {

// The output of the command, or false for a command the lab does not run.
bool shell_output(const Sandbox& sb, const std::string& command, std::string* out);

// The quib driver's major number as the sandbox's tables name it
// (/etc/name_to_major, else /proc/devices); -1 when neither does.
int quib_major(const Sandbox& sb);

// The driver-name table a sandbox gets unless it has one.
extern const char* const kNameToMajor;
// Writes it at <sandbox>/etc/name_to_major when nothing is there; false
// when it could not be written.
bool place_name_to_major(const Sandbox& sb);

}  // namespace lab
