#pragma once

// Path utilities: file names use "/" as separator; "\" is accepted wherever a
// separator is expected. Results are returned by value.

#include <initializer_list>
#include <string>

// Joins the parts with "/": empty parts are skipped, a part that begins with
// "/" or "\" or has ":" as its second character restarts the result, every
// "\" becomes "/", and no separator is doubled. The result is cut to 4096
// characters.
std::string Path_Join(std::initializer_list<std::string> parts);

// Returns the part of the name before its last separator (a separator in the
// last position is ignored); "." when there is none or that part is empty,
// "/" for the name "/".
std::string Path_DirName(const std::string &fname);

// Returns a copy of the text with every "\" replaced by "/".
std::string Path_ToSlash(const std::string &text);

// Returns the part of the name after its last "/": the file name ("b.tire" of
// "a/b.tire"), the whole name when it has none. Only "/" separates here: the
// names the program handles have had every "\" turned into "/" (Path_ToSlash),
// and a "\" left in a name is part of a file name.
std::string Path_BaseName(const std::string &fname);

// Returns the part of the name up to and including its last "/" ("a/" of
// "a/b.tire"), empty when it has none; Path_FolderPrefix(n) +
// Path_BaseName(n) is n again.
std::string Path_FolderPrefix(const std::string &fname);

// Returns the name by which the file is reached from the folder (empty: the
// current folder): a relative path ("../Y.bin") when one exists, else the
// file's absolute path. Both are resolved against the current folder and
// through the links of their existing folders, so the result reaches the
// same file when joined to the folder; the file's own name is kept as given.
std::string Path_RelativeTo(const std::string &fname, const std::string &folder);
