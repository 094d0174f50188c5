#pragma once
// The temporary folder of one benchmark program: made on first use and
// removed, with whatever the run left in it (spill files of a store that was
// not shut down), when the program ends.

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

inline const std::string& BenchFolder(const char* name)
{
    struct Folder {
        std::string path;
        ~Folder()
        {
            if (path.empty())
                return;
            if (DIR* dir = opendir(path.c_str())) {
                while (dirent* e = readdir(dir)) {
                    const std::string entry = e->d_name;
                    if (entry != "." && entry != "..")
                        unlink((path + "/" + entry).c_str());
                }
                closedir(dir);
            }
            rmdir(path.c_str());
        }
    };
    static Folder folder = [name] {
        std::string pattern = std::string("/tmp/vistrl-") + name + "-bench-XXXXXX";
        Folder f;
        if (const char* made = mkdtemp(pattern.data()))
            f.path = made;
        return f;
    }();
    return folder.path;
}
