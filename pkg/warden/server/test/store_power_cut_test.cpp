// A power cut after every block write of a run of record updates and counter
// raises, then a reboot over the same RPMB: the store reads, every counter is
// the last confirmed one or higher, and every record that the cut operation
// did not touch is intact; the one it touched is as before or as after it.
#include <functional>
#include <map>
#include <optional>

#include "store_test_support.h"

namespace {

using namespace store_test;

// What the store holds of one TA: its record and its two bound items.
struct Ta_state {
    std::optional<Ta_info> info;
    std::optional<std::string> items[2];
};
using Model = std::map<uint32_t, Ta_state>;

bool same_state(const Ta_state &a, const Ta_state &b)
{
    if (a.info.has_value() != b.info.has_value())
        return false;
    if (a.info && !same_record(*a.info, *b.info))
        return false;
    return a.items[0] == b.items[0] && a.items[1] == b.items[1];
}

Ta_state read_state(Store_state &s, uint32_t ta)
{
    Ta_state st;
    Ta_info info{};
    const int rc = get_ta_info(s, uuid(ta), &info);
    EXPECT_TRUE(rc == 0 || rc == TA_STORE_NO_TA_INFO) << rc;
    if (rc != 0)
        return st;
    st.info = info;
    for (uint32_t slot = 0; slot < 2; ++slot) {
        uint8_t buf[1024];
        uint32_t len = 0;
        const int item = get_ta_bind_data(s, uuid(ta), slot, sizeof buf, buf, &len);
        EXPECT_TRUE(item == 0 || item == TA_STORE_BIND_INFO_INVALID) << item;
        if (item == 0)
            st.items[slot] = std::string(reinterpret_cast<char *>(buf), len);
    }
    return st;
}

Ta_info counter_record(uint32_t ta, int32_t counter)
{
    Ta_info r{};
    r.uuid = uuid(ta);
    r.counter = counter;
    r.flag = 1;
    return r;
}

const uint8_t *bytes(const char *s)
{
    return reinterpret_cast<const uint8_t *>(s);
}

// One operation: what it does to the store, and to the model when confirmed.
struct Step {
    const char *what;
    uint32_t ta;
    std::function<int(Store_state &)> run;
    std::function<void(Ta_state &)> apply;
};

std::vector<Step> steps()
{
    return {
        {"raise a stored counter", 1, [](Store_state &s) { return write_ta_counter(s, uuid(1), 4); },
         [](Ta_state &t) { t.info->counter = 4; }},
        {"first counter of a TA", 5, [](Store_state &s) { return write_ta_counter(s, uuid(5), 2); },
         [](Ta_state &t) { t.info = counter_record(5, 2); }},
        {"rename and raise", 3,
         [](Store_state &s) { return update_ta_info(s, uuid(3), record(uuid(3), "renamed", 8), false); },
         [](Ta_state &t) { t.info = record(uuid(3), "renamed", 8); }},
        {"rewrite an item", 2,
         [](Store_state &s) { return update_ta_bind_data(s, uuid(2), 0, bytes("new item!"), 0, 9, false); },
         [](Ta_state &t) { t.items[0] = "new item!"; }},
        {"add an item", 4,
         [](Store_state &s) { return update_ta_bind_data(s, uuid(4), 1, bytes("fresh"), 0, 5, true); },
         [](Ta_state &t) { t.items[1] = "fresh"; }},
        {"delete a TA", 1, [](Store_state &s) { return delete_ta_info(s, uuid(1)); },
         [](Ta_state &t) { t = Ta_state{}; }},
        {"raise a shared-name TA", 2, [](Store_state &s) { return write_ta_counter(s, uuid(2), 6); },
         [](Ta_state &t) { t.info->counter = 6; }},
        {"raise again", 5, [](Store_state &s) { return write_ta_counter(s, uuid(5), 3); },
         [](Ta_state &t) { t.info->counter = 3; }},
    };
}

// TAs 1 to 4 with names (two share one), counters and one bound item.
Model prepare(Store_state &s)
{
    Model m;
    const Ta_info infos[] = {record(uuid(1), "one", 3), record(uuid(2), "shared", 5),
                             record(uuid(3), "shared", 7), record(uuid(4), "", 9)};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(update_ta_info(s, uuid(i + 1), infos[i], true), 0);
        m[i + 1].info = infos[i];
    }
    EXPECT_EQ(update_ta_bind_data(s, uuid(2), 0, bytes("old item"), 0, 8, true), 0);
    m[2].items[0] = "old item";
    m[5] = {};
    return m;
}

TEST_F(Store_test, PowerCutAfterEveryBlockWrite)
{
    const std::vector<Step> plan = steps();
    bool finished = false;
    uint32_t cut = 0;
    for (; !finished; ++cut) {
        ASSERT_LT(cut, 200u);
        rpmb_memory::reset(1024);
        auto s = boot();
        Model confirmed = prepare(*s);
        rpmb_memory::cut_power_after(cut);
        std::optional<size_t> in_flight;
        for (size_t i = 0; i < plan.size(); ++i) {
            if (plan[i].run(*s) == 0) {
                plan[i].apply(confirmed[plan[i].ta]);
            } else if (!in_flight) {
                in_flight = i;
            }
        }
        finished = !in_flight;
        if (finished) {
            EXPECT_TRUE(rpmb_memory::powered());
        }
        auto after = reboot(s);
        ASSERT_TRUE(after->ready()) << "cut after block write " << cut;
        for (const auto &[ta, want] : confirmed) {
            const Ta_state got = read_state(*after, ta);
            const std::string where = "cut " + std::to_string(cut) + ", TA " + std::to_string(ta);
            if (want.info && got.info) {
                EXPECT_GE(got.info->counter, want.info->counter) << where;
            }
            if (in_flight && plan[*in_flight].ta == ta) {
                Ta_state done = want;
                plan[*in_flight].apply(done);
                EXPECT_TRUE(same_state(got, want) || same_state(got, done))
                    << where << " during '" << plan[*in_flight].what << "'";
            } else {
                EXPECT_TRUE(same_state(got, want)) << where;
            }
        }
        // No record appears that nobody made.
        EXPECT_EQ(after->frames()->find_ta_info_entry(Tee_uuid{}, false), nullptr) << cut;
        size_t records = 0;
        for (uint32_t ta = 1; ta <= 5; ++ta)
            records += after->frames()->find_ta_info_entry(uuid(ta), false) != nullptr;
        EXPECT_EQ(after->frames()->loaded(FRAME_TA_INFO), records) << cut;
    }
    // Every operation writes at least one block, so each was cut at least once.
    EXPECT_GT(cut, plan.size());
}

}  // namespace
