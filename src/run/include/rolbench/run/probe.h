#pragma once

// The input probe: tells a tire parameter set from a raw TYDEX measurement
// and a bare tire property file, and gives the keys of the parameter set that
// wraps the latter two into a tire. The utility writes these keys into a
// temporary file in the temporary folder; the caller API keeps them in memory.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a tire file holds.
enum ProbeKind {
  PK_TireParams = 0,    // a tire parameter set (infofile naming its kind), used as it is
  PK_Measurement = 1,   // a TYDEX measurement: it holds "**MEASURCHANNELS"
  PK_PropertyFile = 2,  // a tire property file: FILE_TYPE 'tir' in its [MDI_HEADER] section
};

// Key and value of a wrapping parameter set, in file order.
using ProbeKeys = std::vector<std::pair<const char *, std::string>>;

// Reads the whole regular file into text. Returns 0, or -1 after an
// EC_General error ("Can't access input file '%s'", "Can't read input file
// '%s'" also for an empty file or a directory, "Can't open input file '%s'
// for reading", "Can't allocate buffer for input file (buffer size %lld)").
int Probe_ReadFile(const std::string &path, std::string *text);

// The kind of a tire file from its text; only the part before the first zero
// byte counts.
ProbeKind Probe_Classify(std::string_view text);

// For a text Probe_Classify takes as a tire parameter set: one that has no
// FileIdent key but an [MDI_HEADER] or other sections of a tire property file
// ([UNITS], [MODEL], [DIMENSION], [VERTICAL] ...) is a property file whose
// [MDI_HEADER] does not say so. Returns -1 after one EC_General error naming
// the file, a section and what to add, else 0.
int Probe_RefuseUnmarkedPropertyFile(const std::string &path, std::string_view text);

// The keys that wrap a measurement (FileIdent of the spline tire TEVTIRE and
// ITFName) or a property file (FileIdent of MF52 and AdamsPropertyFile) named
// name: its file-name part for a wrapper beside it, its absolute path for one
// elsewhere; empty for PK_TireParams.
ProbeKeys Probe_WrapperKeys(ProbeKind kind, const std::string &name);
