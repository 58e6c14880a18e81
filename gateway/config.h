// Reader of moxta.ini, the configuration file beside the program.
#pragma once

#include <string>

// Remembers the program's path (argument zero); moxta.ini is looked for in its
// directory. Called by start-up before anything else.
void SetConfigProgramPath(const char* argv0);

// Looks up `key` in section `section` of moxta.ini, case-blind. Returns the
// value, or an empty text when the file, the section or the key is missing.
// Every lookup opens, scans and closes the file.
std::string ReadConfigValue(const std::string& section, const std::string& key);
