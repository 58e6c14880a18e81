// SPDX-License-Identifier: MIT
// Reader of moxta.ini, the configuration file beside the program.
#pragma once

#include <string>

namespace moxta {

// Remembers the program's path (argument zero) in the current session
// (platform/session.h); moxta.ini is looked for in the
// program's directory (see ProgramDirectory), never in the current directory.
// Called by start-up before anything else. Until it is called, or when no
// directory can be found for the program, there is no configuration.
void SetConfigProgramPath(const char* argv0);

// Looks up `key` in section `section` of moxta.ini. Sections and keys compare
// case-blind (ASCII letters only); nothing is trimmed; every occurrence of the
// section is searched in file order and the first matching key line wins. Lines
// end at LF and are cut at their first CR; a line of the section without "=" is
// passed over. Returns the value, or an empty text when the file, the section or
// the key is missing. Every lookup opens, scans and closes the file; lines of
// any length are read whole. Prints nothing.
std::string ReadConfigValue(const std::string& section, const std::string& key);

// True when `a` and `b` are equal with the letters a-z and A-Z matched to their
// other case; every other byte must be the same.
bool SameTextIgnoringCase(const std::string& a, const std::string& b);

}  // namespace moxta
