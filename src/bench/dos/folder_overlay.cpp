#include "bench/dos/folder_overlay.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "bench/output_file.h"

namespace bench {

// An open file of the overlay: what fopencookie calls back.
struct FolderOverlay::Stream {
    FolderOverlay* owner = nullptr;
    std::shared_ptr<const Bytes> reading;
    std::shared_ptr<Bytes> writing;
    std::size_t at = 0;
    bool abandoned = false;
};

namespace {

using Stream = FolderOverlay::Stream;

ssize_t stream_read(void* cookie, char* out, size_t size)
{
    auto* s = static_cast<Stream*>(cookie);
    const FolderOverlay::Bytes& bytes = s->writing ? *s->writing : *s->reading;
    const std::size_t n = s->at < bytes.size() ? std::min(size, bytes.size() - s->at) : 0;
    std::memcpy(out, bytes.data() + s->at, n);
    s->at += n;
    return ssize_t(n);
}

ssize_t stream_write(void* cookie, const char* in, size_t size)
{
    auto* s = static_cast<Stream*>(cookie);
    if (s->abandoned || !s->writing)
        return s->abandoned ? ssize_t(size) : -1;
    FolderOverlay::Bytes& bytes = *s->writing;
    if (bytes.size() < s->at + size)
        bytes.resize(s->at + size);
    std::memcpy(bytes.data() + s->at, in, size);
    s->at += size;
    return ssize_t(size);
}

int stream_seek(void* cookie, off64_t* offset, int whence)
{
    auto* s = static_cast<Stream*>(cookie);
    const std::size_t size = s->writing ? s->writing->size() : s->reading->size();
    const off64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off64_t(s->at) : off64_t(size);
    if (from + *offset < 0)
        return -1;
    s->at = std::size_t(from + *offset);
    *offset = off64_t(s->at);
    return 0;
}

struct stat stat_of(const std::string& path, bool& exists)
{
    struct stat st {};
    exists = stat(path.c_str(), &st) == 0;
    return st;
}

std::string folder_of(const std::string& name)
{
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? "" : name.substr(0, slash);
}

}  // namespace

FolderOverlay::FolderOverlay(std::string base) : base_(std::move(base)) {}

struct stat FolderOverlay::base_stat(const std::string& name, bool& exists)
{
    auto it = base_stats_.find(name);
    if (it == base_stats_.end()) {
        bool found = false;
        const struct stat st = stat_of(on_base(name), found);
        it = base_stats_.emplace(name, std::pair{found, st}).first;
    }
    exists = it->second.first;
    return it->second.second;
}

const std::vector<std::string>& FolderOverlay::base_names(const std::string& folder)
{
    auto it = base_names_.find(folder);
    if (it == base_names_.end()) {
        std::vector<std::string> found;
        if (DIR* dir = opendir(on_base(folder).c_str())) {
            while (dirent* e = readdir(dir))
                found.push_back(e->d_name);
            closedir(dir);
        }
        it = base_names_.emplace(folder, std::move(found)).first;
    }
    return it->second;
}

FolderOverlay::~FolderOverlay() { abandon_open_files(); }

DosFileStore::Kind FolderOverlay::kind(const std::string& name)
{
    if (const auto e = entries_.find(name); e != entries_.end())
        return e->second ? Kind::regular : Kind::missing;
    bool exists = false;
    const struct stat st = base_stat(name, exists);
    return !exists ? Kind::missing : S_ISREG(st.st_mode) ? Kind::regular : Kind::other;
}

std::vector<std::string> FolderOverlay::names(const std::string& folder)
{
    const std::vector<std::string>& in_base = base_names(folder);
    std::set<std::string> found(in_base.begin(), in_base.end());
    for (const auto& [name, bytes] : entries_) {
        if (folder_of(name) != folder)
            continue;
        const std::string leaf = folder.empty() ? name : name.substr(folder.size() + 1);
        if (bytes)
            found.insert(leaf);
        else
            found.erase(leaf);
    }
    return {found.begin(), found.end()};
}

std::shared_ptr<const FolderOverlay::Bytes> FolderOverlay::contents(const std::string& name)
{
    if (const auto e = entries_.find(name); e != entries_.end())
        return e->second;
    if (kind(name) != Kind::regular)
        return nullptr;
    auto& cached = base_read_[name];
    if (!cached) {
        std::ifstream in(on_base(name), std::ios::binary);
        if (!in)
            return nullptr;
        cached = std::make_shared<const Bytes>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return cached;
}

bool FolderOverlay::read_only(const std::string& name)
{
    if (entries_.count(name))
        return entries_[name] && read_only_.count(name);
    bool exists = false;
    const struct stat st = base_stat(name, exists);
    return exists && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

void FolderOverlay::note_opened(const std::string& name, bool writing)
{
    for (const Opened& o : opened_)
        if (o.name == name && o.writing == writing)
            return;
    opened_.push_back({name, writing});
}

std::FILE* FolderOverlay::open(const std::string& name, bool writing)
{
    note_opened(name, writing);
    auto stream = std::make_unique<Stream>();
    stream->owner = this;
    cookie_io_functions_t io{};
    io.read = stream_read;
    io.seek = stream_seek;
    if (writing) {
        // A new file only in a folder the base has; a read-only file of the
        // base stays read-only.
        bool exists = false;
        const std::string folder = folder_of(name);
        if (!folder.empty() && !S_ISDIR(base_stat(folder, exists).st_mode))
            return nullptr;
        if (read_only(name))
            return nullptr;
        stream->writing = entries_[name] = std::make_shared<Bytes>();
        written_at_[name] = std::time(nullptr);
        io.write = stream_write;
    } else if (!(stream->reading = contents(name))) {
        return nullptr;
    }
    io.close = [](void* cookie) {
        auto* s = static_cast<Stream*>(cookie);
        if (!s->abandoned)
            s->owner->writing_.erase(s);
        delete s;
        return 0;
    };
    std::FILE* f = fopencookie(stream.get(), writing ? "w+" : "r", io);
    if (!f)
        return nullptr;
    if (writing)
        writing_.insert(stream.get());
    stream.release();
    return f;
}

int FolderOverlay::rename(const std::string& from, const std::string& to)
{
    const std::shared_ptr<const Bytes> bytes = contents(from);
    if (!bytes)
        return -1;
    bool exists = false;
    const std::string folder = folder_of(to);
    if (!folder.empty() && !S_ISDIR(base_stat(folder, exists).st_mode))
        return -1;
    if (read_only(to))
        return -1;
    // The file keeps its attribute and its time under the new name.
    const bool was_read_only = read_only(from);
    const std::time_t when = modified(from);
    const auto e = entries_.find(from);
    entries_[to] = e != entries_.end() ? e->second : std::make_shared<Bytes>(*bytes);
    entries_[from] = nullptr;
    read_only_.erase(from);
    if (was_read_only)
        read_only_.insert(to);
    else
        read_only_.erase(to);
    written_at_[to] = when;
    return 0;
}

int FolderOverlay::remove(const std::string& name)
{
    if (kind(name) != Kind::regular || read_only(name))
        return -1;
    entries_[name] = nullptr;
    read_only_.erase(name);
    return 0;
}

std::time_t FolderOverlay::modified(const std::string& name)
{
    if (const auto e = entries_.find(name); e != entries_.end())
        return e->second ? written_at_[name] : -1;
    bool exists = false;
    const struct stat st = base_stat(name, exists);
    return exists && S_ISREG(st.st_mode) ? st.st_mtime : -1;
}

void FolderOverlay::put(const std::string& name, Bytes bytes)
{
    entries_[name] = std::make_shared<Bytes>(std::move(bytes));
    read_only_.erase(name);
    written_at_[name] = std::time(nullptr);
}

void FolderOverlay::make_read_only(const std::string& name)
{
    Bytes bytes;
    if (!entries_.count(name) && read(name, bytes))
        put(name, std::move(bytes));
    if (entries_.count(name) && entries_[name])
        read_only_.insert(name);
}

bool FolderOverlay::read(const std::string& name, Bytes& bytes)
{
    const std::shared_ptr<const Bytes> now = contents(name);
    if (!now)
        return false;
    bytes = *now;
    return true;
}

std::vector<FolderOverlay::Change> FolderOverlay::changes() const
{
    std::vector<Change> out;
    for (const auto& [name, bytes] : entries_)
        out.push_back({name, bytes != nullptr});
    return out;
}

void FolderOverlay::abandon_open_files()
{
    for (Stream* s : writing_)
        s->abandoned = true;
    writing_.clear();
}

bool FolderOverlay::write_over(const std::string& folder, std::string& error) const
{
    for (const auto& [name, bytes] : entries_) {
        const std::string path = folder + "/" + name;
        if (!bytes) {
            ::unlink(path.c_str());
            continue;
        }
        // A read-only file of the copy is replaced, not written into.
        ::unlink(path.c_str());
        if (!write_whole_file(path, std::string(bytes->begin(), bytes->end()), error))
            return false;
        if (read_only_.count(name) && ::chmod(path.c_str(), 0444) != 0) {
            error = "cannot make " + path + " read-only";
            return false;
        }
    }
    return true;
}

}  // namespace bench
