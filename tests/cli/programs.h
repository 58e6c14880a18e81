// The built programs the command-level tests run, and the texts every run of
// them prints: the banners and the usage texts.
#pragma once

#include <string>

#include "tests/support/harness.h"

// The built programs.
std::string MoxtaBin();
std::string MoxtaxBin();
std::string MoxCodecBin();

// The banner lines of each edition, exactly as printed.
std::string MoxtaBanner();
std::string MoxtaxBanner();
// The usage texts, with `program` as argument zero.
std::string MoxtaUsage(const std::string& program);
std::string MoxtaxUsage(const std::string& program);
