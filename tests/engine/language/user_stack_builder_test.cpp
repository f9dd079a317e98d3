/*
 * Checks a frame of typed argument slots that is filled by pushes and read back by pops, last slot
 * first. By-reference values, strings and arrays sit in memory the frame manages, and a slot's
 * Value holds the address. A callee may write through that address, so several tests change the
 * memory between push and pop and check that the pop stays inside the block. NewFrame starts over,
 * and a full frame answers kFrameFull.
 */
#include "engine/language/user_stack_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/foundation_helpers.h"

using namespace zad;

namespace {

// The element count a callee finds 4 bytes before the first element.
int32_t CountBefore(const TUserStackSlot& slot) {
    int32_t count = 0;
    std::memcpy(&count, reinterpret_cast<const uint8_t*>(slot.Value) - 4, sizeof count);
    return count;
}

}  // namespace

TEST(UserStackBuilder, ScalarSlotsAndTheirValues) {
    TUserStackBuilder frame;
    frame.NewFrame();
    ASSERT_EQ(frame.PushEmpty(), 0);
    ASSERT_EQ(frame.PushInteger(-5), 0);
    // 1LL << 40 does not fit in 32 bits, so a value cut to an int on its way through the slot
    // would show.
    ASSERT_EQ(frame.PushVarInt64(12, 1LL << 40), 0);
    ASSERT_EQ(frame.PushVarReal(13, 2.5), 0);
    EXPECT_EQ(frame.Count(), 4);

    const TUserStackSlot& empty = frame.Slot(0);
    EXPECT_EQ(empty.Type, 0);
    EXPECT_EQ(empty.Flags, 0);
    EXPECT_EQ(empty.Value, 0u);
    const TUserStackSlot& integer = frame.Slot(1);
    EXPECT_EQ(integer.Type, kSlotTypeInt32);
    EXPECT_EQ(integer.Flags, kSlotByValue);
    EXPECT_EQ(integer.Value, 0xFFFFFFFFFFFFFFFBull);  // sign-extended
    EXPECT_EQ(frame.Slot(2).Flags, kSlotByReference);
    EXPECT_EQ(frame.Slot(2).Tag, 12);

    uint16_t tag = 0;
    TZadVariant v;
    // The last push comes off first, so tag 13 is seen before tag 12. A by-reference slot is read
    // through its address, and the variant gets the number and not the pointer.
    frame.PopToVariant(tag, v);
    EXPECT_EQ(tag, 13);
    EXPECT_EQ(v.Kind, kVariantReal);
    EXPECT_EQ(v.AsFloat(), 2.5);
    frame.PopToVariant(tag, v);
    EXPECT_EQ(tag, 12);
    EXPECT_EQ(v.Kind, kVariantInteger);
    EXPECT_EQ(v.Value, 1LL << 40);
    // A 32-bit integer slot is none of the kinds a variant takes back.
    frame.PopToVariant(v);
    EXPECT_EQ(v.Kind, kVariantEmpty);
    EXPECT_EQ(frame.PopValue(), 0u);
    EXPECT_EQ(frame.Count(), 0);
}

TEST(UserStackBuilder, PopsOfScalars) {
    TUserStackBuilder frame;
    ASSERT_EQ(frame.PushInt64(-7), 0);
    ASSERT_EQ(frame.PushInteger(-2), 0);
    EXPECT_EQ(frame.PopInt32(), -2);
    EXPECT_EQ(static_cast<int64_t>(frame.PopValue()), -7);
    // An empty frame answers zero and stays empty.
    uint16_t tag = 99;
    EXPECT_EQ(frame.PopInt32(tag), 0);
    // The tag started at 99, so the 0 shows that the pop writes it even when there is no slot to
    // take it from.
    EXPECT_EQ(tag, 0);
    EXPECT_EQ(frame.PopString(), u"");
    EXPECT_EQ(frame.GetTopTag(), 0);
    frame.Pop();
    EXPECT_EQ(frame.Count(), 0);
}

TEST(UserStackBuilder, StringBuffers) {
    TUserStackBuilder frame;
    ASSERT_EQ(frame.PushString(u"Grüße"), 0);
    ASSERT_EQ(frame.PushVarString(4, u"0123456789"), 0);

    // The by-reference buffer leaves the callee room for 1023 characters.
    TUserStackSlot& var = frame.Slot(1);
    EXPECT_EQ(var.Type, kSlotTypeString);
    EXPECT_EQ(var.Flags, kSlotByReference);
    auto* buffer = reinterpret_cast<char16_t*>(var.Value);
    EXPECT_EQ(std::u16string_view(buffer), u"0123456789");
    // Indexes 0 to 1022 hold text and 1023 holds the terminator, so the buffer has 1024 places
    // although the pushed text has only ten characters.
    for (int i = 0; i < 1023; ++i) buffer[i] = u'x';
    buffer[1023] = 0;
    uint16_t tag = 0;
    EXPECT_EQ(frame.PopString(tag), std::u16string(1023, u'x'));
    EXPECT_EQ(tag, 4);

    TZadVariant v;
    frame.PopToVariant(v);
    EXPECT_EQ(v.Kind, kVariantString);
    EXPECT_EQ(v.Str, u"Grüße");
}

TEST(UserStackBuilder, TextReadBackStopsAtTheBufferEnd) {
    TUserStackBuilder frame;
    ASSERT_EQ(frame.PushVarString(1, u"abc"), 0);
    // A callee that fills the whole buffer and drops the terminator.
    auto* buffer = reinterpret_cast<char16_t*>(frame.Slot(0).Value);
    // With no terminator left, the pop has to end at the size of the buffer. A search for the
    // closing zero alone would read on behind the block.
    for (int i = 0; i < kVarStringChars; ++i) buffer[i] = u'y';
    EXPECT_EQ(frame.PopString(), std::u16string(kVarStringChars, u'y'));

    // A text longer than 1023 characters gets a buffer of its own length + 1.
    const std::u16string longText(2000, u'z');
    ASSERT_EQ(frame.PushVarString(1, longText), 0);
    EXPECT_EQ(frame.PopString(), longText);
}

TEST(UserStackBuilder, CountedArrayBlocks) {
    TUserStackBuilder frame;
    const std::vector<double> reals = {1.5, 2.5, 3.5};
    const std::vector<int64_t> ints = {-1, 1LL << 50};
    ASSERT_EQ(frame.PushTaggedRealArray(7, reals), 0);
    ASSERT_EQ(frame.PushInt64Array(ints), 0);

    const TUserStackSlot& realSlot = frame.Slot(0);
    EXPECT_EQ(realSlot.Type, kSlotTypeReal);
    EXPECT_EQ(realSlot.Flags, kSlotOwnedArray);
    EXPECT_EQ(realSlot.Tag, 7);
    EXPECT_EQ(CountBefore(realSlot), 3);
    EXPECT_EQ(realSlot.Value % 8, 0u);  // the elements are 8-byte aligned
    EXPECT_EQ(CountBefore(frame.Slot(1)), 2);

    // The 9s show that all three entries get written. The first is the highest index, which is the
    // count minus one: the two integers on top give 1, and the empty array further down gives -1.
    int32_t high[3] = {9, 9, 9};
    frame.GetTopArrayHigh(high);
    EXPECT_EQ(high[0], 1);
    EXPECT_EQ(high[1], 0);
    EXPECT_EQ(high[2], 0);

    // The wrong element type copies nothing, but the slot is popped.
    double wrong[2] = {};
    // The integer array is on top here. Dropping it in spite of the mismatch is what brings the
    // tagged real array up for the next pop.
    EXPECT_EQ(frame.PopRealArray(wrong), 0);

    double out[2] = {};
    uint16_t tag = 0;
    EXPECT_EQ(frame.PopRealArray(tag, out), 2);  // at most what the caller holds
    EXPECT_EQ(tag, 7);
    EXPECT_EQ(out[0], 1.5);
    EXPECT_EQ(out[1], 2.5);

    ASSERT_EQ(frame.PushRealArray({}), 0);
    frame.GetTopArrayHigh(high);
    EXPECT_EQ(high[0], -1);
    TZadVariant v;
    frame.PopToVariant(v);
    EXPECT_EQ(v.Kind, kVariantEmpty);
}

TEST(UserStackBuilder, ArrayCountChangedByTheCalleeStaysInsideTheBlock) {
    TUserStackBuilder frame;
    const std::vector<int64_t> ints = {4, 5, 6};
    ASSERT_EQ(frame.PushTaggedInt64Array(2, ints), 0);
    // The block holds 3 elements and out has room for 10, so neither the overwritten count nor the
    // size of out can give the result 3. It has to come from the size the frame was given at the
    // push.
    const int32_t huge = 1000000;
    std::memcpy(reinterpret_cast<uint8_t*>(frame.Slot(0).Value) - 4, &huge, sizeof huge);
    std::vector<int64_t> out(10, 0);
    EXPECT_EQ(frame.PopInt64Array(out), 3);
    EXPECT_EQ(out[2], 6);
}

TEST(UserStackBuilder, TwentyFirstPushIsRefused) {
    TUserStackBuilder frame;
    for (int i = 0; i < kFrameSlotCount; ++i) ASSERT_EQ(frame.PushVarString(1, u"x"), 0) << i;
    const std::vector<double> reals = {1};
    const std::vector<int64_t> ints = {1};
    // The list runs from top to bottom on one full frame. Each refusal has to leave the frame as
    // it was, or the count and the single pop below would not come out right.
    const int16_t results[] = {
        frame.PushEmpty(),
        frame.PushReal(1),
        frame.PushRealArray(reals),
        frame.PushInteger(1),
        frame.PushInt64(1),
        frame.PushInt64Array(ints),
        frame.PushString(u"x"),
        frame.PushVarReal(1, 1),
        frame.PushVarInt64(1, 1),
        frame.PushVarString(1, u"x"),
        frame.PushTaggedRealArray(1, reals),
        frame.PushTaggedInt64Array(1, ints),
    };
    for (int16_t r : results) EXPECT_EQ(r, kFrameFull);
    EXPECT_EQ(frame.Count(), kFrameSlotCount);
    // Slot indexes run from 0 to kFrameSlotCount - 1. The limit is the capacity and not Count,
    // since an unused slot can be read in an otherwise empty frame.
    EXPECT_THROW(frame.Slot(kFrameSlotCount), EdwPreconditionFailed);
    frame.Pop();
    EXPECT_EQ(frame.PushReal(3), 0);
}

TEST(UserStackBuilder, NewFrameReleasesTheOldOne) {
    TUserStackBuilder frame;
    ASSERT_EQ(frame.PushVarString(1, u"abc"), 0);
    ASSERT_EQ(frame.PushRealArray(std::vector<double>{1, 2}), 0);
    frame.NewFrame();
    EXPECT_EQ(frame.Count(), 0);
    // Count is already 0, but the slot itself can still be inspected. Its address must be cleared,
    // or it would keep pointing into a block that has been released.
    EXPECT_EQ(frame.Slot(0).Value, 0u);
    // Whatever is left at destruction is released too (the leak checker watches).
    ASSERT_EQ(frame.PushString(u"left over"), 0);
}
