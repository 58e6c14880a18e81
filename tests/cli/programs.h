// SPDX-License-Identifier: MIT
// The built programs the command-level tests run, and the texts every run of
// them prints: the banners and the usage texts.
#pragma once

#include <string>

#include "tests/support/harness.h"

// The built programs. In Windows mode (see harness.h) these are the Windows
// programs of MOXTA_WINDOWS_BIN, run through Wine.
std::string MoxtaBin();
std::string MoxtaxBin();
std::string MoxCodecBin();
// The programs of the build itself, in either mode.
std::string NativeMoxtaBin();
std::string NativeMoxtaxBin();
std::string NativeMoxCodecBin();

// The banner lines of each edition, exactly as printed.
std::string MoxtaBanner();
std::string MoxtaxBanner();
// The usage texts, with `program` as argument zero.
std::string MoxtaUsage(const std::string& program);
std::string MoxtaxUsage(const std::string& program);
