// The record-number containers at the sizes a large table gives them: bit sets
// over a million records, bookmark lists of many marks, and the row list of a
// result set being sorted.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "engine/storage/bit_array.h"
#include "engine/storage/bookmark_list.h"
#include "engine/storage/linked_list.h"

namespace {

// 1,048,576 records, which at one bit each are 131,072 bytes.
constexpr int32_t kRecords = 1 << 20;

// Keeps the low byte of each draw, so about half the bits are set. The fixed seed gives the same
// pattern in every run.
void FillRandom(zad::TZadBitArray& bits, unsigned seed) {
    std::mt19937 rng(seed);
    for (int32_t i = 0; i < bits.ByteSize(); ++i) bits.Data()[i] = static_cast<uint8_t>(rng());
}

}  // namespace

// Two seeds give two different patterns. The rate counts the bytes of one operand, not of both.
static void BM_BitArrayAndBits(benchmark::State& state) {
    zad::TZadBitArray a(kRecords, false);
    zad::TZadBitArray b(kRecords, false);
    FillRandom(a, 1);
    FillRandom(b, 2);
    for (auto _ : state) {
        zad::TZadBitArray::AndBits(a, b);
        benchmark::DoNotOptimize(a.Data());
    }
    state.SetBytesProcessed(state.iterations() * a.ByteSize());
}
BENCHMARK(BM_BitArrayAndBits);

static void BM_BitArrayCountBits(benchmark::State& state) {
    zad::TZadBitArray bits(kRecords, false);
    FillRandom(bits, 3);
    for (auto _ : state) benchmark::DoNotOptimize(bits.CountBits());
    state.SetBytesProcessed(state.iterations() * bits.ByteSize());
}
BENCHMARK(BM_BitArrayCountBits);

// The list outlives the rounds, so from the second round on the bits are assigned over the marks
// of the round before. The rate counts the records covered, not the roughly half of them that are
// marked.
static void BM_BookmarkAssignBits(benchmark::State& state) {
    zad::TZadBitArray bits(kRecords, false);
    FillRandom(bits, 4);
    zad::TZadBookmarkList list;
    for (auto _ : state) {
        list.AssignBits(bits);
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BookmarkAssignBits);

// Looking up a mark near the end of a long list: the cost of Toggle and Remove.
static void BM_BookmarkIndexOf(benchmark::State& state) {
    const auto marks = static_cast<int32_t>(state.range(0));
    zad::TZadBookmarkList list;
    // Marks are added in rising order, so the one looked up is the last.
    for (int32_t r = 1; r <= marks; ++r) list.Add(r);
    for (auto _ : state) benchmark::DoNotOptimize(list.IndexOf(marks));
    // A lookup counts as all the marks in the list, which makes the rates for 1,024 and 1,048,576
    // marks comparable.
    state.SetItemsProcessed(state.iterations() * marks);
}
BENCHMARK(BM_BookmarkIndexOf)->Arg(1 << 10)->Arg(1 << 20);

static void BM_LinkedListInsertAndSort(benchmark::State& state) {
    const auto rows = static_cast<int32_t>(state.range(0));
    // True when a belongs after b, which sorts upward. memcpy reads the values without asking for
    // any alignment of the items.
    auto after = [](void*, const void* a, const void* b) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        return x > y;
    };
    for (auto _ : state) {
        // Seeded anew in each round, so every round inserts and sorts the same values. Making and
        // destroying the list is timed too.
        std::mt19937_64 rng(5);
        zad::TDoubleLinkedList list(sizeof(uint64_t));
        for (int32_t i = 0; i < rows; ++i) {
            const uint64_t v = rng();
            list.Insert(&v);
        }
        list.Sort(after, nullptr);
        benchmark::DoNotOptimize(list.CurrentItem());
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_LinkedListInsertAndSort)->Arg(1 << 16)->Arg(1 << 20);
