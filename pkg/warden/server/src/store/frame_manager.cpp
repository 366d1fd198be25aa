/*
 * Hands out, finds and frees the frames of the control area, using one bitmap per type in the
 * control block. A frame that is new or taken out waits in pending_ until the caller decides:
 * commit_pending() puts it in its type's list, while purge_pending() undoes a new frame and queues
 * a stored one for freeing. Until then the searches do not see it. commit() afterwards writes the
 * collected blocks and runs in a fixed order. Bind data has no frames in memory, only bits and
 * Data_run objects that the callers own.
 */
#include "store/frame_manager.h"

#include <algorithm>
#include <cstring>

#include "core/partitions.h"
#include "vkbytes/byte_order.h"
#include "vklog/log.h"

namespace {

constexpr uint32_t bits_per_word = 32;

// The text of a name entry: its length when it holds 1 to 124 characters
// and a NUL, else 0.
uint32_t name_length(const Store_frame &f)
{
    const char *text = reinterpret_cast<const char *>(f.bytes + name_off_text);
    // Looking one byte past the maximum tells a full text from an unterminated one: 124 has its
    // NUL, 125 has none and counts as 0. Offset 3 plus 125 bytes exactly fills the 128-byte entry.
    const size_t n = strnlen(text, name_text_max + 1);
    return n <= name_text_max ? static_cast<uint32_t>(n) : 0;
}

}  // namespace

Frame_manager::Frame_manager(Block_cache &cache, Store_block &control) : cache_(cache), control_(control) {}

Frame_manager::~Frame_manager() = default;

bool Frame_manager::bit(Frame_type type, uint32_t index)
{
    Type_state &t = types_[type];
    std::lock_guard g(t.bitmap_lock);
    // Index 70 of type 1 is bit 6 of word 2. Its bitmap starts at 8 + 28 = 36, so the word is read
    // at offset 36 + 8 = 44.
    const uint8_t *word = control_.data + t.bitmap_off + 4 * (index / bits_per_word);
    return (vkbytes::load_le32(word) >> (index % bits_per_word) & 1) != 0;
}

// Changes one bit and the used count; false when it already had that value.
bool Frame_manager::set_bit(Frame_type type, uint32_t index, bool value)
{
    Type_state &t = types_[type];
    std::lock_guard g(t.bitmap_lock);
    uint8_t *word = control_.data + t.bitmap_off + 4 * (index / bits_per_word);
    const uint32_t mask = 1u << (index % bits_per_word);
    const uint32_t old = vkbytes::load_le32(word);
    if (((old & mask) != 0) == value)
        return false;
    vkbytes::store_le32(word, value ? old | mask : old & ~mask);
    // The count moves only when the bit really changed, which keeps the two in step. It stops at 0
    // instead of wrapping round.
    const uint32_t count = vkbytes::load_le32(control_.data + t.count_off);
    if (value)
        vkbytes::store_le32(control_.data + t.count_off, count + 1);
    else if (count > 0)
        vkbytes::store_le32(control_.data + t.count_off, count - 1);
    control_.dirty = true;
    return true;
}

// The lowest clear bit below the type's maximum, now set; -1 when full.
int Frame_manager::allocate_bit(Frame_type type, const char *function)
{
    // bit() and set_bit() take the lock separately, so another caller may claim the bit in
    // between. set_bit() then returns false and the search goes on with the next index. bits_set_
    // makes commit() write the control block.
    for (uint32_t i = 0; i < types_[type].max; ++i)
        if (!bit(type, i) && set_bit(type, i, true)) {
            bits_set_ = true;
            return static_cast<int>(i);
        }
    vk_pf_log_err_at(function, "no more type %d frame is avaliable\n\n", static_cast<int>(type));
    return -1;
}

int Frame_manager::config_frame_map(const Partition_table &partitions)
{
    for (uint32_t type = 0; type < frame_type_count; ++type) {
        const Frame_map_row &row = frame_map[type];
        Type_state &t = types_[type];
        if (row.max_frames > control_bitmap_bits)
            vk_pf_log_err("maximun entry %d < required %d\n\n", static_cast<int>(control_bitmap_bits),
                          static_cast<int>(row.max_frames));
        // Each type's record is a 4-byte count and a 24-byte bitmap, 28 bytes together. Type 3
        // therefore has its count at 88 and its bitmap at 92.
        t.bitmap_off = control_off_bitmap + control_type_stride * type;
        t.count_off = control_off_count + control_type_stride * type;
        t.max = std::min(row.max_frames, control_bitmap_bits);
        const int64_t start = partitions.get_partition_start(row.partition);
        if (start < 0) {
            vk_pf_log_err("no partition for entry type %d\n\n", static_cast<int>(type));
            return -1;
        }
        first_block_[type] = static_cast<uint32_t>(start);
    }
    // Bits at or above a type's maximum name no frame: they are left alone.
    for (Frame_type type : {FRAME_NAME, FRAME_TA_INFO, FRAME_BIND_INFO})
        for (uint32_t i = 0; i < types_[type].max; ++i)
            if (bit(type, i) && set_frame(type, i)->bytes == nullptr)
                return -1;
    // Reached only when each used frame's block could be read, because the list searches
    // dereference bytes without a check. The frames came from the stored bitmap, so they are
    // marked stored and a later removal frees them through commit().
    commit_pending();
    std::lock_guard g(pending_lock_);
    for (Type_state &t : types_)
        for (auto &f : t.frames)
            f->stored = true;
    return 0;
}

Store_frame *Frame_manager::set_frame(Frame_type type, uint32_t index)
{
    // Only for types with frames inside a block: bind data has 0 frames per block and would divide
    // by zero. Name index 5, at two per block, is slot 1 of the type's third block, at byte 128.
    // The frame becomes pending even when its block was not loaded, so callers must check bytes
    // for null.
    const Frame_map_row &row = frame_map[type];
    Store_block &block = cache_.get_block(first_block_[type] + index / row.frames_per_block, true);
    auto frame = std::make_unique<Store_frame>();
    frame->index = index;
    frame->block = &block;
    frame->slot = index % row.frames_per_block;
    frame->length = row.frame_size;
    frame->type = type;
    frame->stored = false;
    if (!block.loaded)
        vk_pf_log_err("block data is not valid\n\n");
    else
        frame->bytes = block.data + frame->slot * row.frame_size;
    Store_frame *f = frame.get();
    std::lock_guard g(pending_lock_);
    pending_.push_back(std::move(frame));
    return f;
}

Store_frame *Frame_manager::search_free_idx(Frame_type type)
{
    const int index = allocate_bit(type, __func__);
    if (index < 0)
        return nullptr;
    Store_frame *f = set_frame(type, static_cast<uint32_t>(index));
    if (f->bytes == nullptr) {
        // A frame whose block cannot be read is never handed out.
        std::unique_ptr<Store_frame> frame;
        {
            std::lock_guard g(pending_lock_);
            frame = std::move(pending_.back());
            pending_.pop_back();
        }
        undo(std::move(frame));
        return nullptr;
    }
    // The slot may still hold old bytes, and callers fill in only some fields, so the rest must
    // read as zero. The block joins new_blocks_, which commit() writes before the control block.
    std::memset(f->bytes, 0, f->length);
    f->block->dirty = true;
    std::lock_guard g(pending_lock_);
    new_blocks_.insert(f->block);
    return f;
}

Store_frame *Frame_manager::find_loaded(Frame_type type, uint16_t index)
{
    Type_state &t = types_[type];
    // The returned pointer is used after the lock is released. The frame object stays at its
    // address when its owner moves between lists, and dies only in undo() or when commit() empties
    // freeing_.
    std::lock_guard g(t.list_lock);
    for (auto &f : t.frames)
        if (f->index == index)
            return f.get();
    return nullptr;
}

uint16_t Frame_manager::find_name_entry_idx(const char *text, uint32_t length, uint8_t kind, bool create)
{
    // The text need not end in a NUL, as length bounds it. A NUL inside it is refused, because the
    // stored entry would read back shorter and never match again.
    if (text == nullptr || length == 0 || length > name_text_max || strnlen(text, length) != length) {
        vk_pf_log_err("find name entry param error\n\n");
        return no_index;
    }
    {
        // Only listed frames are compared. A name created in the current change is not found
        // before commit_pending(), so asking for it twice with create set would take two entries.
        Type_state &t = types_[FRAME_NAME];
        std::lock_guard g(t.list_lock);
        for (auto &f : t.frames)
            if (f->bytes[name_off_kind] == kind && name_length(*f) == length &&
                std::memcmp(f->bytes + name_off_text, text, length) == 0)
                return static_cast<uint16_t>(f->index);
    }
    if (!create)
        return no_index;
    Store_frame *f = search_free_idx(FRAME_NAME);
    if (f == nullptr) {
        vk_pf_log_err("no more name entry\n\n");
        return no_index;
    }
    f->bytes[name_off_kind] = kind;
    vkbytes::store_le16(f->bytes + name_off_index, static_cast<uint16_t>(f->index));
    // No NUL is copied: the frame was zeroed and the text is at most 124 bytes, so a zero byte
    // always follows it.
    std::memcpy(f->bytes + name_off_text, text, length);
    return static_cast<uint16_t>(f->index);
}

Store_frame *Frame_manager::find_name_entry(uint16_t index)
{
    return find_loaded(FRAME_NAME, index);
}

bool Frame_manager::named_by_ta_info(uint16_t name_index)
{
    // A TA info entry that is pending does not count as a user of the name, whether it is new or
    // taken out.
    Type_state &t = types_[FRAME_TA_INFO];
    std::lock_guard g(t.list_lock);
    return std::any_of(t.frames.begin(), t.frames.end(), [&](const auto &f) {
        return vkbytes::load_le16(f->bytes + tainfo_off_name) == name_index;
    });
}

bool Frame_manager::bound_by_ta_info(uint16_t bind_index)
{
    Type_state &t = types_[FRAME_TA_INFO];
    std::lock_guard g(t.list_lock);
    return std::any_of(t.frames.begin(), t.frames.end(), [&](const auto &f) {
        for (uint32_t s = 0; s < tainfo_bind_slots; ++s)
            if (vkbytes::load_le16(f->bytes + tainfo_off_bind + 2 * s) == bind_index)
                return true;
        return false;
    });
}

// Moves a frame from its type's list to the pending list.
void Frame_manager::take_out(Store_frame *frame)
{
    // The list lock is released before pending_lock_ is taken. commit() takes a list lock while
    // holding pending_lock_, so nesting them the other way round here could deadlock. A frame that
    // is not in the list is left as it is.
    std::unique_ptr<Store_frame> owned;
    {
        Type_state &t = types_[frame->type];
        std::lock_guard g(t.list_lock);
        auto it =
            std::find_if(t.frames.begin(), t.frames.end(), [&](const auto &f) { return f.get() == frame; });
        if (it == t.frames.end())
            return;
        owned = std::move(*it);
        t.frames.erase(it);
    }
    std::lock_guard g(pending_lock_);
    pending_.push_back(std::move(owned));
}

int Frame_manager::remove_name_entry(uint16_t index)
{
    // 0 means there is no name or it is still used. The TA info entry must therefore be released
    // first, otherwise it keeps its own name alive. The result is 1 even when no entry has this
    // index.
    if (index == no_index || named_by_ta_info(index))
        return 0;
    if (Store_frame *f = find_name_entry(index))
        take_out(f);
    return 1;
}

Store_frame *Frame_manager::find_ta_info_entry(const Tee_uuid &uuid, bool create)
{
    // Entries are compared in their stored byte form, so the UUID is converted once before the
    // search.
    uint8_t key[tee_uuid_size];
    tee_uuid_store(uuid, key);
    {
        Type_state &t = types_[FRAME_TA_INFO];
        std::lock_guard g(t.list_lock);
        for (auto &f : t.frames)
            if (std::memcmp(f->bytes + tainfo_off_uuid, key, sizeof key) == 0)
                return f.get();
    }
    if (!create)
        return nullptr;
    Store_frame *f = search_free_idx(FRAME_TA_INFO);
    if (f == nullptr)
        return nullptr;
    std::memcpy(f->bytes + tainfo_off_uuid, key, sizeof key);
    // Zero is a valid index, so the zeroed fields would point at name 0 and bind entry 0. They are
    // set to "no entry" until the caller fills them.
    vkbytes::store_le16(f->bytes + tainfo_off_name, no_index);
    for (uint32_t s = 0; s < tainfo_bind_slots; ++s)
        vkbytes::store_le16(f->bytes + tainfo_off_bind + 2 * s, no_index);
    return f;
}

int Frame_manager::release_ta_info_entry(Store_frame *frame)
{
    take_out(frame);
    return 1;
}

Store_frame *Frame_manager::new_bind_info_entry(uint8_t kind, uint32_t length)
{
    Store_frame *f = search_free_idx(FRAME_BIND_INFO);
    if (f == nullptr)
        return nullptr;
    // The length is stored as given; it is not compared here with the 1024 bytes of a run.
    vkbytes::store_le16(f->bytes + bind_off_index, static_cast<uint16_t>(f->index));
    f->bytes[bind_off_kind] = kind;
    vkbytes::store_le32(f->bytes + bind_off_data, UINT32_MAX);  // -1: no data entry yet
    vkbytes::store_le16(f->bytes + bind_off_blocks, bind_data_blocks);
    vkbytes::store_le32(f->bytes + bind_off_length, length);
    return f;
}

Store_frame *Frame_manager::find_bind_info_entry(uint16_t index)
{
    return find_loaded(FRAME_BIND_INFO, index);
}

int Frame_manager::remove_bind_info_entry(Store_frame *frame)
{
    // A TA info entry whose slot still holds this index blocks the removal, so the slot has to be
    // changed first, or the TA info entry released.
    if (bound_by_ta_info(static_cast<uint16_t>(frame->index)))
        return 0;
    take_out(frame);
    return 1;
}

std::unique_ptr<Data_run> Frame_manager::find_data_entry(Frame_type type, uint32_t first_block,
                                                         uint32_t block_count, bool create)
{
    if (type != FRAME_BIND_DATA) {
        vk_pf_log_err("data entry type is not supported: %d\n\n", static_cast<int>(type));
        return nullptr;
    }
    // An existing run is only described here; nothing is read until reload(). When creating,
    // first_block and block_count are ignored, because the allocated bit decides the place.
    if (!create)
        return std::make_unique<Data_run>(first_block, block_count);
    const int index = allocate_bit(type, __func__);
    if (index < 0) {
        vk_pf_log_err("no more data entry, type: %d\n\n", static_cast<int>(type));
        return nullptr;
    }
    // Index 5 starts 20 blocks after the partition's start. The run counts as loaded, since its
    // blocks hold nothing to keep. new_runs_ stores a bare pointer, so the caller must keep the
    // run alive until commit() or remove_data_entry().
    auto run = std::make_unique<Data_run>(
        first_block_[type] + bind_data_blocks * static_cast<uint32_t>(index), bind_data_blocks);
    run->take_as_loaded();
    std::lock_guard g(pending_lock_);
    new_runs_.push_back(run.get());
    return run;
}

int Frame_manager::remove_data_entry(Frame_type type, Data_run &run)
{
    if (type != FRAME_BIND_DATA) {
        vk_pf_log_err("data entry not supported for type %d\n\n", static_cast<int>(type));
        return -1;
    }
    if (run.first_block() < first_block_[type]) {
        vk_pf_log_err_at("get_abs_frame_idx_offset", "invalid block start for entry type %d\n\n",
                         static_cast<int>(type));
        return -1;
    }
    // The zeros are written by commit() for a stored run, so the caller must keep that run alive
    // until then. Marking it loaded allows this write even if the run was never read.
    std::memset(run.edit(), 0, run.size());
    run.take_as_loaded();
    std::lock_guard g(pending_lock_);
    // A run made in this change is undone at once; a stored one is freed at commit.
    auto made = std::find(new_runs_.begin(), new_runs_.end(), &run);
    if (made != new_runs_.end()) {
        new_runs_.erase(made);
        // This reverses the placement: 20 blocks past the start, divided by 4, is index 5 again.
        set_bit(type, (run.first_block() - first_block_[type]) / bind_data_blocks, false);
    } else {
        freed_runs_.push_back(&run);
    }
    return 0;
}

bool Frame_manager::data_entry_in_use(uint32_t index)
{
    // The limit comes first, so an index of 100 or more never reaches the bitmap.
    return index < types_[FRAME_BIND_DATA].max && bit(FRAME_BIND_DATA, index);
}

void Frame_manager::rewritten(Store_frame *frame)
{
    // A frame that is not yet stored needs no entry here: its block was put in new_blocks_ when it
    // was allocated.
    if (!frame->stored || frame->bytes == nullptr)
        return;
    frame->block->dirty = true;
    std::lock_guard g(pending_lock_);
    rewritten_blocks_.insert(frame->block);
}

void Frame_manager::commit_pending()
{
    // A frame that take_out() removed goes back to its list here, which cancels the removal. The
    // pending list is emptied under its own lock first, so no list lock is held together with it.
    std::vector<std::unique_ptr<Store_frame>> moving;
    {
        std::lock_guard g(pending_lock_);
        moving.swap(pending_);
    }
    for (auto &f : moving) {
        Type_state &t = types_[f->type];
        std::lock_guard g(t.list_lock);
        t.frames.push_back(std::move(f));
    }
}

// A frame that never reached RPMB: its bit and bytes are cleared now.
void Frame_manager::undo(std::unique_ptr<Store_frame> frame)
{
    // The bytes are null when the block could not be loaded; then only the bit has to be given
    // back.
    if (frame->bytes != nullptr)
        std::memset(frame->bytes, 0, frame->length);
    set_bit(frame->type, frame->index, false);
}

void Frame_manager::purge_pending()
{
    std::vector<std::unique_ptr<Store_frame>> purging;
    {
        std::lock_guard g(pending_lock_);
        purging.swap(pending_);
    }
    // A stored frame keeps its bit and bytes for now. commit() clears them after the rewritten
    // blocks are out, so entries on RPMB do not point at a freed frame in the meantime.
    for (auto &f : purging) {
        if (f->stored) {
            std::lock_guard g(pending_lock_);
            freeing_.push_back(std::move(f));
        } else {
            undo(std::move(f));
        }
    }
}

int Frame_manager::write_block(Store_block *block)
{
    return cache_.write_back(*block) == 0 ? 0 : -1;
}

int Frame_manager::commit()
{
    // The order protects a change that stops halfway. New frames and runs go out before the
    // control block that marks them used. Rewritten entries follow, as they may refer to the new
    // ones. Only then are freed bits cleared and written, and the freed content is zeroed last.
    // After the first error the remaining writes are skipped.
    std::lock_guard g(pending_lock_);
    int err = 0;
    for (Store_block *b : new_blocks_)
        err = err != 0 ? err : write_block(b);
    for (Data_run *r : new_runs_)
        err = err != 0 ? err : r->commit();
    if (err == 0 && bits_set_)
        err = write_block(&control_);
    for (Store_block *b : rewritten_blocks_)
        err = err != 0 ? err : write_block(b);
    // The bits change only if the earlier writes succeeded, so after a failure there the removed
    // frames and runs stay marked as used.
    if (err == 0 && (!freeing_.empty() || !freed_runs_.empty())) {
        for (auto &f : freeing_)
            set_bit(f->type, f->index, false);
        for (Data_run *r : freed_runs_)
            set_bit(FRAME_BIND_DATA, (r->first_block() - first_block_[FRAME_BIND_DATA]) / bind_data_blocks,
                    false);
        err = write_block(&control_);
    }
    // Frames sharing a block are zeroed first and the set holds that block once, so four freed
    // 64-byte entries of one block cost a single write.
    std::set<Store_block *, By_number> zeroed;
    for (auto &f : freeing_) {
        if (f->bytes == nullptr)
            continue;
        std::memset(f->bytes, 0, f->length);
        f->block->dirty = true;
        zeroed.insert(f->block);
    }
    for (Store_block *b : zeroed)
        err = err != 0 ? err : write_block(b);
    for (Data_run *r : freed_runs_)
        err = err != 0 ? err : r->commit();
    // From now on, removing one of these frames has to go through freeing_ instead of undo().
    // After an error, new frames keep stored at false.
    if (err == 0) {
        for (Type_state &t : types_) {
            std::lock_guard lg(t.list_lock);
            for (auto &f : t.frames)
                f->stored = true;
        }
    }
    // The collected work is dropped after an error too, so calling commit() again does not repeat
    // it. Emptying freeing_ destroys the removed frames, and pointers to them end here.
    forget_change();
    return err;
}

// Called with pending_lock_ held.
void Frame_manager::forget_change()
{
    freeing_.clear();
    new_blocks_.clear();
    rewritten_blocks_.clear();
    new_runs_.clear();
    freed_runs_.clear();
    bits_set_ = false;
}

size_t Frame_manager::loaded(Frame_type type) const
{
    const Type_state &t = types_[type];
    std::lock_guard g(t.list_lock);
    return t.frames.size();
}
