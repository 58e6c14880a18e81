// SPDX-License-Identifier: MIT
#include "gateway/templates.h"

#include <stdio.h>

#include "gateway/config.h"
#include "platform/interpreter.h"
#include "platform/message.h"

namespace moxta {

namespace {

// Shared tail of the four entries. The banner goes out before the interpreter starts, so a caller
// must have settled every decline and refusal before it comes here.
GatewayResult RunArchiver(const std::string& command) {
  Say("---====== Vantrel (Un)Pack Shell (CN) =======------------ Spawning child\n\n");
  if (RunCommandInterpreter(command) != 0) {
    Say("Error: executed archiver returned an error\n");
    return GatewayResult::kFailed;
  }
  return GatewayResult::kDone;
}

// Prints the refusal of a value that can't be handed to the interpreter; true
// when there is one.
bool Refused(const std::string& value) {
  // An empty string stands for "nothing refused": ExpandCommandTemplate leaves its output alone
  // when the values pass.
  if (value.empty()) return false;
  Say("Error: %s cannot be passed to an external archiver\n", External(value));
  return true;
}

GatewayResult RunDetected(const ArchiverTable& table, const std::string& archive,
                          const std::string& files, const char* key) {
  std::string command;
  // The codes don't line up with GatewayResult: 1 here means ready to run, while kDone is 1 only
  // after a run. So they are mapped by hand and must not be cast.
  int prepared = PrepareExternalCommand(table, archive, files, &command, key);
  if (prepared == 0) return GatewayResult::kDeclined;
  if (prepared == 2) return GatewayResult::kFailed;
  return RunArchiver(command);
}

}  // namespace

bool PassableToArchiver(const std::string& value) { return StaysQuoted(value); }

std::string ExpandCommandTemplate(const std::string& tmpl, const std::string& archive,
                                  const std::string& files, const std::string& section,
                                  std::string* refused) {
  // Notes the first value that could break out of a quoted word.
  auto insert = [refused](std::string* line, const std::string& value) {
    // The emptiness test keeps the first bad value: with "@A @F" and both unfit, the archive name
    // is reported. The value is appended all the same, so the caller must look at refused before
    // running the line.
    if (refused && refused->empty() && !PassableToArchiver(value)) *refused = value;
    *line += value;
  };
  std::string line;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] != '@') {
      line.push_back(tmpl[i]);
      continue;
    }
    // Steps onto the letter after "@", and the loop's own increment then passes it. So "@@A" gives
    // the text "@A" and not the archive name.
    if (++i == tmpl.size()) break;  // a lone "@" at the end: the line ends there
    char code = tmpl[i];
    if (code >= '1' && code <= '9') {
      // Inserted text is not scanned again, since the loop walks tmpl only; an "@" inside a path
      // value stays as it is.
      line += ReadConfigValue(section, std::string("path") + code);
    } else if (code == 'A' || code == 'a') {
      insert(&line, archive);
    } else if (code == 'F' || code == 'f') {
      insert(&line, files);
    } else if (code == '@') {
      line.push_back('@');
    } else {
      Say("Error: Unknown escape code @%c used\n", code);
    }
  }
  return line;
}

int PrepareExternalCommand(const ArchiverTable& table, const std::string& archive,
                           const std::string& files, std::string* command,
                           const std::string& key) {
  std::string found;
  if (FindArchiveFile(table, archive, &found) != 0) return 2;
  int profile = DetectArchiver(table, found);
  // Below 0 the file could not be opened, which is a failure; 0 means that no signature matched,
  // which lets the caller decline. The two must stay apart.
  if (profile < 0) return 2;
  if (profile == 0) return 0;
  std::string section = ProfileSection(profile);
  std::string refused;
  *command = ExpandCommandTemplate(ReadConfigValue(section, key), found, files, section, &refused);
  return Refused(refused) ? 2 : 1;
}

GatewayResult ExternalCompress(const ArchiverTable& table, const std::string& archive,
                               const std::string& files) {
  // The profile comes from the selection and not from the file's signature, so the archive need
  // not exist yet.
  if (table.selected == 0) return GatewayResult::kDeclined;
  std::string section = ProfileSection(table.selected);
  std::string refused;
  std::string command =
      ExpandCommandTemplate(ReadConfigValue(section, "compress"), archive, files, section, &refused);
  if (Refused(refused)) return GatewayResult::kFailed;
  return RunArchiver(command);
}

GatewayResult ExternalExpand(const ArchiverTable& table, const std::string& archive,
                             const std::string& files) {
  return RunDetected(table, archive, files, "expand");
}

GatewayResult ExternalView(const ArchiverTable& table, const std::string& archive,
                           const std::string& files) {
  return RunDetected(table, archive, files, "view");
}

GatewayResult ExternalTest(const ArchiverTable& table, const std::string& archive) {
  return RunDetected(table, archive, "*.*", "test");
}

}  // namespace moxta
