// The gateway's entry points: command templates run through the interpreter.
#pragma once

#include <string>

#include "gateway/profiles.h"

enum GatewayResult : int { kDeclined = 0, kDone = 1, kFailed = 2 };

// Replaces the "@" escapes of `tmpl` and returns the command line; `section` is
// the profile whose "path" keys @1..@9 insert.
std::string ExpandCommandTemplate(const std::string& tmpl, const std::string& archive,
                                  const std::string& files, const std::string& section);

GatewayResult ExternalCompress(const ArchiverTable& table, const std::string& archive,
                               const std::string& files);
GatewayResult ExternalExpand(const ArchiverTable& table, const std::string& archive,
                             const std::string& files);
GatewayResult ExternalView(const ArchiverTable& table, const std::string& archive,
                           const std::string& files);
GatewayResult ExternalTest(const ArchiverTable& table, const std::string& archive);
