#include "board/device_config.h"

#include <string.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "outside/text_format.h"
#include "uuid_text.h"

namespace board {
namespace {

constexpr uint64_t ram_unit = uint64_t{1} << 25;  // the mapping client's largest chunk
constexpr uint64_t phys_limit = uint64_t{1} << 35;
constexpr uint64_t page = 4096;
constexpr int32_t irq_max = 1023;

class Parser {
public:
    Parser(const std::filesystem::path &dir, std::string &error) : dir_(dir), error_(error) {}

    bool parse(std::string_view text)
    {
        for (const outside::Text_line &l : outside::split_lines(text)) {
            line_ = l.number;
            if (!entry(l.words))
                return false;
        }
        line_ = 0;
        return check();
    }
    Device_config &config() { return c_; }

private:
    bool fail(std::string_view what)
    {
        error_ = line_ ? outside::line_error(line_, what) : std::string(what);
        return false;
    }

    bool number(const std::string &w, uint64_t max, uint64_t &out)
    {
        auto v = outside::parse_number(w);
        if (!v || *v > max)
            return fail("bad number '" + w + "'");
        out = *v;
        return true;
    }
    template <class T>
    bool number(const std::string &w, T &out)
    {
        uint64_t v = 0;
        if (!number(w, static_cast<uint64_t>(T(~T{0})), v))
            return false;
        out = static_cast<T>(v);
        return true;
    }
    bool small(const std::string &w, uint32_t max, uint32_t &out)
    {
        uint64_t v = 0;
        if (!number(w, max, v))
            return false;
        out = static_cast<uint32_t>(v);
        return true;
    }
    bool at_least_one(const std::string &w, uint32_t max, uint32_t &out)
    {
        if (!small(w, max, out))
            return false;
        return out != 0 || fail("'" + w + "' is not a count");
    }
    bool flag(const std::string &w, bool &out)
    {
        uint32_t v = 0;
        if (!small(w, 1, v))
            return false;
        out = v != 0;
        return true;
    }
    bool range(const std::vector<std::string> &w, Phys_range &r)
    {
        return number(w[1], r.base) && number(w[2], r.size);
    }
    bool bytes(const std::string &w, size_t min, size_t max, std::vector<uint8_t> &out)
    {
        auto b = outside::parse_hex_bytes(w);
        if (!b || b->size() < min || b->size() > max)
            return fail("bad hex bytes '" + w + "'");
        out = std::move(*b);
        return true;
    }
    std::filesystem::path path(const std::string &w) { return (dir_ / w).lexically_normal(); }

    bool entry(const std::vector<std::string> &w)
    {
        struct Key {
            size_t words;
            bool repeatable;
            std::function<bool(const std::vector<std::string> &)> read;
        };
        const std::map<std::string, Key> keys = {
            {"ram", {3, false, [&](auto &w) { return range(w, c_.ram); }}},
            {"secure", {3, true, [&](auto &w) { return range(w, c_.secure.emplace_back()); }}},
            {"boot_page", {2, false, [&](auto &w) { return number(w[1], c_.boot_page); }}},
            {"queue_memory", {3, false, [&](auto &w) { return range(w, c_.queue_memory); }}},
            {"shm_pool", {3, false, [&](auto &w) { return range(w, c_.shm_pool); }}},
            {"queue_irq", {2, false, [&](auto &w) { return irq(w[1]); }}},
            {"feature_flags", {2, false, [&](auto &w) { return number(w[1], c_.feature_flags); }}},
            {"rpmb_mode", {2, false, [&](auto &w) { return number(w[1], c_.rpmb_mode); }}},
            {"preloader_key_status",
             {2, false, [&](auto &w) { return number(w[1], c_.preloader_key_status.emplace()); }}},
            {"rpmb_blocks",
             {2, false, [&](auto &w) { return at_least_one(w[1], rpmb_blocks_max, c_.rpmb_blocks); }}},
            {"rpmb_max_write",
             {2, false, [&](auto &w) { return at_least_one(w[1], rpmb_max_write_max, c_.rpmb_max_write); }}},
            {"rot_info", {2, false, [&](auto &w) { return rot_info(w[1]); }}},
            {"log_level", {2, false, [&](auto &w) { return small(w[1], 7, c_.log_level); }}},
            {"log_masked", {2, false, [&](auto &w) { return flag(w[1], c_.log_masked); }}},
            {"platform_word", {2, false, [&](auto &w) { return number(w[1], c_.platform_word); }}},
            {"boot_flags", {2, false, [&](auto &w) { return number(w[1], c_.boot_flags); }}},
            {"chip_hw_code", {2, false, [&](auto &w) { return number(w[1], c_.chip_hw_code); }}},
            {"device_data", {2, false, [&](auto &w) { return device_data(w[1]); }}},
            {"psn", {2, false, [&](auto &w) { return bytes(w[1], 1, psn_max, c_.psn); }}},
            {"capmgr", {3, true, [&](auto &w) { return capmgr(w); }}},
            {"file_header_label", {2, false, [&](auto &w) { return file_header_label(w[1]); }}},
            {"program", {3, true, [&](auto &w) { return program(w); }}},
        };
        auto k = keys.find(w[0]);
        if (k == keys.end())
            return fail("unknown key '" + w[0] + "'");
        if (w.size() != k->second.words)
            return fail("'" + w[0] + "' takes " + std::to_string(k->second.words - 1) + " value(s)");
        if (!k->second.repeatable && !seen_.insert(w[0]).second)
            return fail("'" + w[0] + "' given twice");
        return k->second.read(w);
    }

    bool irq(const std::string &w)
    {
        auto v = outside::parse_signed(w);
        if (!v || *v < -1 || *v > irq_max)
            return fail("bad interrupt number '" + w + "'");
        c_.queue_irq = static_cast<int32_t>(*v);
        return true;
    }
    bool rot_info(const std::string &w)
    {
        std::vector<uint8_t> b;
        if (!bytes(w, 48, 96, b))
            return false;
        if (b.size() != 48 && b.size() != 96)
            return fail("rot_info takes 48 or 96 bytes");
        std::copy(b.begin(), b.end(), c_.rot_info.begin());
        return true;
    }
    bool device_data(const std::string &w)
    {
        std::vector<uint8_t> b;
        if (!bytes(w, 32, 32, b))
            return false;
        std::copy(b.begin(), b.end(), c_.device_data.begin());
        return true;
    }
    // A secret: a bad value is refused without being repeated.
    bool file_header_label(const std::string &w)
    {
        auto &label = c_.file_header_label.emplace();
        auto b = outside::parse_hex_bytes(w);
        const bool ok = b && b->size() == label.size();
        if (ok)
            std::copy(b->begin(), b->end(), label.begin());
        if (b)
            ::explicit_bzero(b->data(), b->size());
        return ok || fail("the file header label must be " + std::to_string(label.size()) + " hex bytes");
    }
    bool capmgr(const std::vector<std::string> &w)
    {
        Capmgr_entry e;
        auto u = parse_uuid(w[1]);
        if (!u)
            return fail("bad UUID '" + w[1] + "'");
        e.uuid = *u;
        if (!number(w[2], e.kind))
            return false;
        c_.capmgr.push_back(e);
        return true;
    }
    bool program(const std::vector<std::string> &w)
    {
        if (!outside::is_simple_name(w[1]))
            return fail("bad program name '" + w[1] + "'");
        if (!c_.programs.emplace(w[1], path(w[2])).second)
            return fail("program '" + w[1] + "' given twice");
        return true;
    }

    bool check()
    {
        if (!seen_.count("ram"))
            return fail("no 'ram'");
        if (c_.ram.base % ram_unit || c_.ram.size == 0 || c_.ram.size % ram_unit ||
            c_.ram.base >= phys_limit || c_.ram.size > phys_limit - c_.ram.base)
            return fail("ram must be whole 32 MiB units below 2^35");
        for (const Phys_range &s : c_.secure)
            if (s.base % page || s.size == 0 || s.size % page || !c_.ram.contains(s.base, s.size))
                return fail("a secure range must be whole pages of RAM");
        if (c_.boot_page % page || !c_.ram.contains(c_.boot_page, page) || !in_secure(c_.boot_page, page))
            return fail("boot_page must be a page of a secure range");
        const Phys_range &q = c_.queue_memory;
        if (q.base % page || q.size < 3 * page || q.size > 0xFFFFFFFFu || !c_.ram.contains(q.base, q.size) ||
            overlaps_secure(q.base, q.size))
            return fail("queue_memory must be at least three pages of non-secure RAM");
        const Phys_range &p = c_.shm_pool;
        if (seen_.count("shm_pool") && (p.base % page || p.size == 0 || p.size % page ||
                                        p.size > 0xFFFFFFFFu || !c_.ram.contains(p.base, p.size) ||
                                        overlaps_secure(p.base, p.size) || q.overlaps(p.base, p.size)))
            return fail("shm_pool must be whole pages of non-secure RAM beside the queue memory");
        return true;
    }
    bool in_secure(uint64_t pa, uint64_t n) const
    {
        for (const Phys_range &s : c_.secure)
            if (s.contains(pa, n))
                return true;
        return false;
    }
    bool overlaps_secure(uint64_t pa, uint64_t n) const
    {
        for (const Phys_range &s : c_.secure)
            if (s.overlaps(pa, n))
                return true;
        return false;
    }

    std::filesystem::path dir_;
    std::string &error_;
    unsigned line_ = 0;
    std::set<std::string> seen_;
    Device_config c_;
};

}  // namespace

std::optional<Device_config> parse_device_config(std::string_view text, const std::filesystem::path &dir,
                                                 std::string &error)
{
    Parser p(dir, error);
    if (!p.parse(text))
        return std::nullopt;
    return std::move(p.config());
}

std::optional<Device_config> load_device_config(const std::filesystem::path &file, std::string &error)
{
    std::ifstream in(file);
    if (!in) {
        error = "cannot read " + file.string();
        return std::nullopt;
    }
    std::stringstream s;
    s << in.rdbuf();
    auto c = parse_device_config(s.str(), file.parent_path(), error);
    if (!c)
        error = file.filename().string() + " " + error;
    return c;
}

}  // namespace board
