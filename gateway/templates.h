// SPDX-License-Identifier: MIT
// The gateway's entry points: a profile's command template is turned into a
// command line and run through the command interpreter.
#pragma once

#include <string>

#include "gateway/profiles.h"

namespace moxta {

enum class GatewayResult : int { kDeclined = 0, kDone = 1, kFailed = 2 };

// True when `value` can stand inside a quoted word of a command line: it holds
// no single quote and no control character (0x01..0x1F, 0x7F), and on Windows
// no double quote and no "%" (platform/interpreter.h).
bool PassableToArchiver(const std::string& value);

// Replaces the "@" escapes of `tmpl` and returns the command line (of any
// length). The letter after "@" is read case-blind: @1..@9 insert the value of
// "path1".."path9" in `section` (empty when missing), @A inserts `archive`, @F
// inserts `files`, @@ one "@". Any other character after "@" (also "0") inserts
// nothing and prints "Error: Unknown escape code @%c used\n" with it as written.
// A lone "@" at the end ends the line there, silently. Values are inserted as
// they are, without quoting; when `refused` is given, the first @A or @F value
// that is not PassableToArchiver is stored there (left alone when there is none),
// and the line must then not be run.
std::string ExpandCommandTemplate(const std::string& tmpl, const std::string& archive,
                                  const std::string& files, const std::string& section,
                                  std::string* refused = nullptr);

// The first half of the E, V and T entries: searches the archive for `archive`
// (FindArchiveFile) and detects its profile. Returns 2 when no file is found
// (nothing printed) or it can't be opened (message printed), 0 when no profile
// matches, and 1 with `command` set to the profile's template under `key`
// expanded with the name found. Returns 2 as well after printing "Error: %s
// cannot be passed to an external archiver\n" when the template's @A or @F
// would insert a value that is not PassableToArchiver.
int PrepareExternalCommand(const ArchiverTable& table, const std::string& archive,
                           const std::string& files, std::string* command,
                           const std::string& key);

// Each entry prints the spawning banner and runs the command line when it takes
// the command: kDone when the interpreter reports success, kFailed after
// "Error: executed archiver returned an error\n" otherwise. A value for @A or
// @F that is not PassableToArchiver (the archive name or the file text, when the
// template inserts it) is refused before the banner: "Error: %s cannot be passed
// to an external archiver\n" with the value, nothing run, kFailed. kDeclined
// means nothing was printed or run.

// A and M: declines when no archiver is selected; otherwise runs the selected
// profile's "compress" template with `archive` as passed (no search).
GatewayResult ExternalCompress(const ArchiverTable& table, const std::string& archive,
                               const std::string& files);
// E: runs the detected profile's "expand" template.
GatewayResult ExternalExpand(const ArchiverTable& table, const std::string& archive,
                             const std::string& files);
// V: runs the detected profile's "view" template.
GatewayResult ExternalView(const ArchiverTable& table, const std::string& archive,
                           const std::string& files);
// T: runs the detected profile's "test" template with "*.*" as the file text.
GatewayResult ExternalTest(const ArchiverTable& table, const std::string& archive);

}  // namespace moxta
