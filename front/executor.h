// The command executor. Each edition defines its own: the full one in update.cc,
// the extraction-only one in moxtax.cc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "methods/registry.h"

struct ArchiverTable;

// Runs one command: completes the library name, takes T1 and T2, and runs the
// flow the flags choose. Returns 0 or 1. `table` is null in moxtax.
int ExecuteCommand(MethodId method, uint16_t flags, int16_t dflag, const std::string& archive,
                   const std::vector<std::string>& files, int16_t file_count,
                   ArchiverTable* table);
