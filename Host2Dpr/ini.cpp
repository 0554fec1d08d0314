// Read-only INI reader. While the file is parsed its text is copied into an
// anonymous temporary file; every key records where its value lies in that
// copy, so a value is read only when asked for.
#include "ini.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace {

enum ini_mode_t { INI_NEW = 0, INI_EXIST = 1, INI_READ = 2 };

// Mode flags; the writer's flags have no use in a reader.
enum : int { INI_NONE = 0, INI_BACKUP = 4, INI_CASE = 8 };

enum ini_parser_state_t { INI_NEW_LINE, INI_SKIP_LINE, INI_IN_SECTION, INI_IN_KEY };

constexpr size_t kBlockSize = 5120;
constexpr off_t kTooLarge = off_t(1) << 31;   // positions are 32-bit
constexpr size_t kBuckets = 256;
constexpr char kEndOfText = 26;               // Ctrl-Z

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> __ini_crc32Table = MakeCrc32Table();

int Lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }
bool IsSpace(int c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

unsigned long __ini_createCrc32(std::string_view name, bool exactCase) {
    uint32_t crc = 0xFFFFFFFFu;
    for (char ch : name) {
        const uint32_t byte = exactCase ? static_cast<unsigned char>(ch) : static_cast<uint32_t>(Lower(ch));
        crc = __ini_crc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// Moves the n characters at str, less leading and trailing white space, to
// the front of str; returns how many remain.
size_t __ini_strtrim(char* str, size_t n) {
    size_t end = n;
    while (end > 0 && IsSpace(str[end - 1])) --end;
    size_t start = 0;
    while (start < end && IsSpace(str[start])) ++start;
    std::memmove(str, str + start, end - start);
    return end - start;
}

// Trims text in place and hands it over.
std::string Trimmed(std::string& text) {
    text.resize(__ini_strtrim(text.data(), text.size()));
    return std::move(text);
}

bool SameName(std::string_view a, std::string_view b, bool exactCase) {
    if (exactCase) return a == b;
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

struct key_tag {
    std::string key;
    long pos = 0;          // offset of the value in the temporary copy
    size_t length = 0;     // up to the end of its line
    key_tag* pNext = nullptr;
    unsigned long crc = 0;
    key_tag* pNext_Acc = nullptr;
};

struct section_tag {
    std::string heading;
    key_tag* first = nullptr;
    key_tag* last = nullptr;
    key_tag* selected = nullptr;
    section_tag* pNext = nullptr;
    unsigned long crc = 0;
    std::array<key_tag*, kBuckets> keys{};
    section_tag* pNext_Acc = nullptr;

    section_tag() = default;
    section_tag(const section_tag&) = delete;
    section_tag& operator=(const section_tag&) = delete;
    ~section_tag() {
        while (first) {
            key_tag* next = first->pNext;
            delete first;
            first = next;
        }
    }
};

// Entry of a bucket chain with this name, or null.
template <class Tag>
Tag* FindInBuckets(const std::array<Tag*, kBuckets>& buckets, std::string Tag::*nameOf,
                   std::string_view name, unsigned long crc, bool exactCase) {
    for (Tag* t = buckets[crc & 0xFF]; t; t = t->pNext_Acc)
        if (t->crc == crc && SameName(t->*nameOf, name, exactCase)) return t;
    return nullptr;
}

template <class Tag>
void PushToBucket(std::array<Tag*, kBuckets>& buckets, Tag* t) {
    Tag*& head = buckets[t->crc & 0xFF];
    t->pNext_Acc = head;
    head = t;
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct ini_t {
    File ftmp;
    int flags = INI_NONE;
    section_tag* first = nullptr;   // the unnamed section, when present, comes first
    section_tag* last = nullptr;
    section_tag* selected = nullptr;
    section_tag tmpSection;         // selected after a failed heading search
    key_tag tmpKey;                 // selected after a failed key search
    std::array<section_tag*, kBuckets> sections{};

    ini_t() = default;
    ini_t(const ini_t&) = delete;
    ini_t& operator=(const ini_t&) = delete;
    ~ini_t() {
        while (first) {
            section_tag* next = first->pNext;
            delete first;
            first = next;
        }
    }

    bool exactCase() const { return (flags & INI_CASE) != 0; }

    section_tag* findSection(std::string_view heading) const {
        return FindInBuckets(sections, &section_tag::heading, heading, __ini_createCrc32(heading, exactCase()),
                             exactCase());
    }

    key_tag* findKey(const section_tag& s, std::string_view name) const {
        return FindInBuckets(s.keys, &key_tag::key, name, __ini_createCrc32(name, exactCase()), exactCase());
    }

    // The section of this heading; a new one goes to the end of the file
    // order, or to its front when unnamed.
    section_tag* addSection(std::string heading) {
        if (section_tag* s = findSection(heading)) return s;
        auto* s = new section_tag;
        s->crc = __ini_createCrc32(heading, exactCase());
        s->heading = std::move(heading);
        if (s->heading.empty()) {
            s->pNext = first;
            first = s;
            if (!last) last = s;
        } else {
            (last ? last->pNext : first) = s;
            last = s;
        }
        PushToBucket(sections, s);
        return s;
    }

    // A repeated key keeps its place; the caller gives it the later value.
    key_tag* addKey(section_tag& s, std::string name) {
        if (key_tag* k = findKey(s, name)) return k;
        auto* k = new key_tag;
        k->crc = __ini_createCrc32(name, exactCase());
        k->key = std::move(name);
        (s.last ? s.last->pNext : s.first) = k;
        s.last = k;
        PushToBucket(s.keys, k);
        return k;
    }
};

struct ini_parser_t {
    long pos = 0;                     // offset of the current character
    std::string name;                 // heading or key name being scanned
    section_tag* section = nullptr;   // section that takes the next key
    key_tag* key = nullptr;           // key whose value is open on this line
    ini_parser_state_t state = INI_NEW_LINE;
};

void CloseValue(ini_parser_t& p) {
    if (p.key) {
        p.key->length = static_cast<size_t>(p.pos - p.key->pos);
        p.key = nullptr;
    }
}

void ParseChar(ini_t& ini, ini_parser_t& p, char c) {
    if (c == '\n' || c == '\r' || c == '\f') {
        CloseValue(p);
        p.state = INI_NEW_LINE;
        return;
    }
    switch (p.state) {
    case INI_NEW_LINE:
        if (IsSpace(c)) break;
        p.name.clear();
        if (c == '[') {
            p.state = INI_IN_SECTION;
        } else if (c == '=') {
            p.state = INI_SKIP_LINE;
        } else {
            p.name.push_back(c);
            p.state = INI_IN_KEY;
        }
        break;
    case INI_IN_SECTION:
        if (c == ']') {
            p.section = ini.addSection(Trimmed(p.name));
            p.state = INI_SKIP_LINE;
        } else {
            p.name.push_back(c);
        }
        break;
    case INI_IN_KEY:
        if (c == '=') {
            if (!p.section) p.section = ini.addSection("");
            p.key = ini.addKey(*p.section, Trimmed(p.name));
            p.key->pos = p.pos + 1;
            p.state = INI_SKIP_LINE;
        } else {
            p.name.push_back(c);
        }
        break;
    case INI_SKIP_LINE:
        break;
    }
}

// Copies the text of src into the temporary copy and parses it. False on a
// read or write error or a NUL byte.
bool Parse(ini_t& ini, FILE* src) {
    ini_parser_t p;
    char block[kBlockSize];
    for (bool more = true; more;) {
        size_t n = std::fread(block, 1, sizeof block, src);
        if (n < sizeof block) {
            if (std::ferror(src)) return false;
            more = false;
        }
        if (const void* end = std::memchr(block, kEndOfText, n)) {
            n = static_cast<size_t>(static_cast<const char*>(end) - block);
            more = false;
        }
        if (std::memchr(block, '\0', n)) return false;
        if (std::fwrite(block, 1, n, ini.ftmp.get()) != n) return false;
        for (size_t i = 0; i < n; ++i, ++p.pos) ParseChar(ini, p, block[i]);
    }
    CloseValue(p);
    return std::fflush(ini.ftmp.get()) == 0;
}

bool ParseMode(const char* mode, ini_mode_t& kind, int& flags) {
    switch (mode[0]) {
    case 'r': kind = INI_READ; break;
    case 'w': kind = INI_NEW; break;
    case 'a': kind = INI_EXIST; break;
    default: return false;
    }
    flags = INI_NONE;
    for (const char* c = mode + 1; *c; ++c) {
        const int bit = *c == 'b' ? INI_BACKUP : *c == 'i' ? INI_CASE : INI_NONE;
        if (bit == INI_NONE || (flags & bit)) return false;
        flags |= bit;
    }
    return true;
}

bool TooLarge(FILE* f) {
    struct stat st;
    return ::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kTooLarge;
}

ini_t* Handle(ini_fd_t fd) { return static_cast<ini_t*>(fd); }

// The key selected for reading; null when none or a placeholder is selected.
key_tag* SelectedKey(ini_t* ini) {
    if (!ini || !ini->selected) return nullptr;
    key_tag* k = ini->selected->selected;
    return k == &ini->tmpKey ? nullptr : k;
}

bool SeekValue(ini_t* ini, const key_tag* key) {
    return std::fseek(ini->ftmp.get(), key->pos, SEEK_SET) == 0;
}

}  // namespace

extern "C" {

ini_fd_t ini_open(const char* name, const char* mode, const char* comment) {
    ini_mode_t kind = INI_READ;
    int flags = INI_NONE;
    if (!name || !*name || !mode || !ParseMode(mode, kind, flags)) return nullptr;
    if (comment && *comment) return nullptr;   // only the empty marker is supported
    try {
        File src;
        if (kind != INI_NEW) {
            src.reset(std::fopen(name, "rb"));
            if (!src && (kind == INI_READ || errno != ENOENT)) return nullptr;
        }
        if (src && TooLarge(src.get())) {
            std::puts("INI file is too large");
            return nullptr;
        }
        auto ini = std::make_unique<ini_t>();
        ini->flags = flags;
        ini->ftmp.reset(std::tmpfile());
        if (!ini->ftmp) return nullptr;
        if (src && !Parse(*ini, src.get())) return nullptr;
        return ini.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int ini_close(ini_fd_t fd) {
    if (!fd) return -1;
    delete Handle(fd);
    return 0;
}

int ini_locateHeading(ini_fd_t fd, const char* heading) {
    ini_t* ini = Handle(fd);
    if (!ini) return -1;
    section_tag* s = heading ? ini->findSection(heading) : nullptr;
    if (!s) {
        ini->selected = &ini->tmpSection;
        return -1;
    }
    s->selected = nullptr;
    ini->selected = s;
    return 0;
}

int ini_locateKey(ini_fd_t fd, const char* key) {
    ini_t* ini = Handle(fd);
    if (!ini || !ini->selected) return -1;
    section_tag* s = ini->selected;
    key_tag* k = (s != &ini->tmpSection && key) ? ini->findKey(*s, key) : nullptr;
    s->selected = k ? k : &ini->tmpKey;
    return k ? 0 : -1;
}

int ini_readString(ini_fd_t fd, char* str, size_t size) {
    ini_t* ini = Handle(fd);
    const key_tag* key = SelectedKey(ini);
    if (!key || !str || size == 0) return -1;
    const size_t n = std::min(key->length, size - 1);
    if (!SeekValue(ini, key) || std::fread(str, 1, n, ini->ftmp.get()) != n) {
        str[0] = '\0';
        return -1;
    }
    str[__ini_strtrim(str, n)] = '\0';
    return static_cast<int>(n);
}

int ini_readInt(ini_fd_t fd, int* value) {
    ini_t* ini = Handle(fd);
    const key_tag* key = SelectedKey(ini);
    if (!key || !value || !SeekValue(ini, key)) return -1;
    FILE* f = ini->ftmp.get();
    size_t left = key->length;
    auto next = [&]() -> int {
        if (left == 0) return EOF;
        --left;
        return std::getc(f);
    };
    int c = next();
    while (c != EOF && IsSpace(c)) c = next();
    const bool negative = c == '-';
    if (c == '-' || c == '+') c = next();
    // A number beyond the range of int is not read rather than wrapped.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long number = 0;
    bool digits = false;
    for (; c != EOF && std::isdigit(c); c = next()) {
        number = number * 10 + (c - '0');
        if (number > limit) return -1;
        digits = true;
    }
    if (!digits || std::ferror(f)) return -1;
    *value = static_cast<int>(negative ? -number : number);
    return 0;
}

}  // extern "C"
