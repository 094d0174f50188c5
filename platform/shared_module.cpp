#include "platform/shared_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

namespace {

void Say(std::string* why, std::string text)
{
    if (why)
        *why = std::move(text);
}

// The descriptor closes with the scope, after the module has been loaded
// through it, so the file checked is the file loaded.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

SharedModule::~SharedModule()
{
    if (handle_)
        ::dlclose(handle_);
}

std::unique_ptr<SharedModule> SharedModule::Load(const std::filesystem::path& path, std::string* why)
{
    Descriptor file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) {
        Say(why, "cannot open " + path.string());
        return nullptr;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        Say(why, path.string() + " is not a regular file");
        return nullptr;
    }
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        Say(why, path.string() + " belongs to another user");
        return nullptr;
    }
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        Say(why, path.string() + " may be written by others");
        return nullptr;
    }
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(file.fd);
    void* handle = ::dlopen(byDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        Say(why, error ? error : "the module does not load");
        return nullptr;
    }
    auto* module = new (std::nothrow) SharedModule(handle);
    if (!module) {
        ::dlclose(handle);
        Say(why, "out of memory");
        return nullptr;
    }
    return std::unique_ptr<SharedModule>(module);
}

void* SharedModule::Symbol(const char* name) const
{
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}
