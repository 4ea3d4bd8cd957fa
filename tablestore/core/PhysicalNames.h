// The names under which the engine knows files and folders on disk.
//
// Tables are named without regard to case, but the file system tells
// "a.dat" from "A.dat": two spellings may reach one file, and two files may
// differ only in case. The engine therefore identifies a file by where a
// name leads on disk: absolute, "." and ".." resolved, a part whose exact
// spelling is missing replaced by the existing entry that differs only in
// case, and links followed as far as the path exists. The file registry
// keys its shared file objects by this name and the session its databases,
// so one file is one object and one folder one database.
#pragma once

#include <string>

// The physical name of a file, existing or not: a missing file keeps the
// name given, inside its folder's physical name. Blanks around the name do
// not count.
std::string PhysicalFileName(const std::string& Name);
// The physical name of a folder, ending with the path delimiter.
std::string PhysicalDirectory(const std::string& Path);
