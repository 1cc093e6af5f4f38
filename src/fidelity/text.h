#pragma once

// printf into a std::string, for the report writers of this module.

#include <string>

std::string Fid_Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
