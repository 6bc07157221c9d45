#include "platform/dos_names.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <vector>

#include "platform/files.h"

namespace {

bool device_name(const std::string& part)
{
    static const char* const devices[] = {"NUL",  "CON",  "AUX",  "PRN",  "COM1", "COM2",
                                          "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
    // Cut at the first dot: "nul.tar.gz" compares as "nul", and a part without a dot is taken
    // whole.
    const std::string base = part.substr(0, part.find('.'));
    for (const char* device : devices)
        if (strcasecmp(base.c_str(), device) == 0)
            return true;
    return false;
}

// `part` as the folder `folder` holds it: as typed when that exists or
// nothing matches, otherwise the entry equal to it without regard to case.
std::string spelled_as_held(const std::string& folder, const std::string& part)
{
    const std::string typed = folder.empty() ? part : folder + "/" + part;
    std::string found = part;
    if (DosFileStore* store = dos_file_store()) {
        if (store->kind(typed) != DosFileStore::Kind::missing)
            return part;
        for (const std::string& name : store->names(folder))
            if (strcasecmp(name.c_str(), part.c_str()) == 0)
                return name;
        return found;
    }
    if (access(typed.c_str(), F_OK) == 0)
        return part;
    if (DIR* dir = opendir(folder.empty() ? "." : folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (strcasecmp(e->d_name, part.c_str()) == 0) {
                found = e->d_name;
                break;
            }
        closedir(dir);
    }
    return found;
}

}  // namespace

bool dos_host_name(const char* name, std::string& host)
{
    if (!name)
        return false;
    std::string rest = name;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (rest[0] != 'C' && rest[0] != 'c')
            return false;
        rest.erase(0, 2);
    }
    if (rest.find(':') != std::string::npos)
        return false;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The pass with start equal to the size sees an empty part, which is skipped, as after a
    // trailing separator.
    while (start <= rest.size()) {
        const std::size_t end = rest.find_first_of("\\/", start);
        const std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") {
            // Folding is purely textual: "A\..\B" becomes "B" even when no folder A exists.
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            if (device_name(part))
                return false;
            parts.push_back(part);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // "C:\" and "A\.." end here: the root itself is no file.
    if (parts.empty())
        return false;
    host.clear();
    for (const std::string& part : parts)
        host = host.empty() ? spelled_as_held("", part) : host + "/" + spelled_as_held(host, part);
    return true;
}
