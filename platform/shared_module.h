#pragma once
// Shared objects loaded at run time (dlopen), for modules of our own module
// interfaces. A loaded module is code run inside the program, so only a
// trusted file is loaded: a regular file (not a link) owned by the user or
// by root that neither its group nor others may write.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/status.h"

class SharedModule {
public:
    ~SharedModule();
    SharedModule(const SharedModule&) = delete;
    SharedModule& operator=(const SharedModule&) = delete;

    // The module at path, loaded; null with the reason in *why when the file
    // is not trusted or does not load.
    static std::unique_ptr<SharedModule> Load(const std::filesystem::path& path, std::string* why = nullptr);

    // The exported symbol, or null.
    void* Symbol(const char* name) const;

private:
    explicit SharedModule(void* handle) : handle_(handle) {}
    void* handle_;
};
