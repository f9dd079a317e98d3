/*
 * Reads a whole tree file into memory and decodes its header into plain numbers, in the short or
 * long form that the given level calls for. The accessors compute byte positions from those
 * numbers, and Check uses them to walk the tree from node 1 and then the list of free nodes. The
 * image is a snapshot, so the tree has to be flushed before one is made.
 */
#pragma once
// A B-tree file read back byte by byte and checked against the tree's rules,
// independently of the tree's own code: the tests see what reached the disk.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace storagetest {

class TreeImage {
public:
    using Less = std::function<bool(const uint8_t*, const uint8_t*)>;

    TreeImage(const std::string& path, int level) : level_(level) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), {});
        // A missing or very short file leaves the numbers at 0, which Check then reports as "entry
        // limits" because minEntries is below 1.
        if (bytes_.size() < 30) return;
        // From level 4 on, node numbers take 32 bits and the fields start after the first six
        // bytes; below that they take 16 bits and start at byte 0.
        if (level >= 4) {
            nodeSize = I32(6);
            keyLength = U16(10);
            entrySize = U16(12);
            depth = I16(14);
            nodeCount = I32(16);
            minEntries = I16(20);
            maxEntries = I16(22);
            freeHead = I32(24);
        } else {
            nodeSize = U16(0);
            keyLength = U16(2);
            entrySize = U16(4);
            depth = I16(6);
            nodeCount = U16(8);
            minEntries = I16(10);
            maxEntries = I16(12);
            // At level 3 the head of the free list sits in the last two bytes of node 0. Lower
            // levels have none, so it stays 0.
            freeHead = level == 3 && nodeSize >= 2 ? U16(static_cast<size_t>(nodeSize) - 2) : 0;
        }
    }

    bool LongForm() const { return level_ >= 4; }
    uint32_t Magic() const { return static_cast<uint32_t>(I32(0)); }
    int32_t ChildSize() const { return LongForm() ? 4 : 2; }
    int32_t FirstEntry() const { return LongForm() ? 6 : 4; }
    size_t NodeOffset(int32_t node) const { return static_cast<size_t>(node) * nodeSize; }
    int32_t Count(int32_t node) const {
        return I16(NodeOffset(node) + static_cast<size_t>(ChildSize()));
    }
    // Child j, 1..count + 1; signed as stored (a free node holds minus the next).
    int32_t Child(int32_t node, int32_t j) const {
        // Child 1 opens the node and the count follows; after that each entry is a child and then
        // its key. In the long form with entries of 14 bytes, child 1 is at 0, the count at 4,
        // child 2 at 6, key 1 at 10 and child 3 at 20.
        const size_t at = NodeOffset(node) +
                          (j == 1 ? 0 : static_cast<size_t>(FirstEntry() + (j - 2) * entrySize));
        return LongForm() ? I32(at) : I16(at);
    }
    const uint8_t* Key(int32_t node, int32_t i) const {
        return bytes_.data() + NodeOffset(node) + FirstEntry() + (i - 1) * entrySize + ChildSize();
    }
    size_t FileSize() const { return bytes_.size(); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

    // Checks every rule; "" when the tree keeps them all, else the first
    // broken one. keys receives the keys in order.
    std::string Check(const Less& less, std::vector<std::vector<uint8_t>>* keys = nullptr) const {
        if (maxEntries != 2 * minEntries || minEntries < 1 ||
            FirstEntry() + maxEntries * entrySize > nodeSize) {
            return "entry limits";
        }
        // Node 0 is the header, so a tree of nodeCount nodes fills nodeCount + 1 places.
        if (FileSize() < NodeOffset(nodeCount + 1)) return "file shorter than its nodes";
        if (depth == 0) return nodeCount == 0 ? "" : "depth 0 with nodes";
        std::vector<bool> seen(static_cast<size_t>(nodeCount) + 1, false);
        std::vector<uint8_t> previous;
        int32_t reached = 0;
        std::string error;
        std::function<void(int32_t, int32_t)> walk = [&](int32_t node, int32_t level) {
            if (!error.empty()) return;
            // Refusing a node seen before also ends the walk if child numbers form a loop.
            if (node < 1 || node > nodeCount || seen[static_cast<size_t>(node)]) {
                error = "bad or shared node " + std::to_string(node);
                return;
            }
            seen[static_cast<size_t>(node)] = true;
            ++reached;
            const int32_t count = Count(node);
            // The root may hold fewer entries than other nodes: none if it is the only level,
            // otherwise at least one.
            const int32_t least = node == 1 ? (depth == 1 ? 0 : 1) : minEntries;
            if (count < least || count > maxEntries) {
                error = "count " + std::to_string(count) + " of node " + std::to_string(node);
                return;
            }
            // Child j is walked before key j, so previous is then the largest key below it, and
            // one comparison per key proves the order across nodes. The comparison is strict, so
            // equal keys are refused too. The last child has no key after it.
            for (int32_t j = 1; j <= count + 1; ++j) {
                const int32_t child = Child(node, j);
                if (level == depth) {
                    if (child != 0) error = "leaf with a child";
                } else {
                    walk(child, level + 1);
                }
                if (!error.empty() || j > count) continue;
                const uint8_t* key = Key(node, j);
                if (!previous.empty() && !less(previous.data(), key)) {
                    error = "keys out of order in node " + std::to_string(node);
                    return;
                }
                previous.assign(key, key + keyLength);
                if (keys != nullptr) keys->push_back(previous);
            }
        };
        walk(1, 1);
        if (!error.empty()) return error;
        if (level_ >= 3) {
            // Every node handed out is in the tree or on the free list.
            int32_t free = 0;
            // A free node's first child holds minus the next free node, so it is negated, and 0
            // ends the list. Marking nodes as seen catches loops and nodes that are also in the
            // tree.
            for (int32_t node = freeHead; node != 0; node = -Child(node, 1)) {
                if (node < 2 || node > nodeCount || seen[static_cast<size_t>(node)]) {
                    return "bad free node " + std::to_string(node);
                }
                seen[static_cast<size_t>(node)] = true;
                if (Count(node) != 0) return "free node with entries";
                ++free;
            }
            if (reached + free != nodeCount) return "nodes lost";
        }
        return "";
    }

    int32_t nodeSize = 0, keyLength = 0, entrySize = 0, depth = 0, nodeCount = 0;
    int32_t minEntries = 0, maxEntries = 0, freeHead = 0;

private:
    int32_t I32(size_t at) const {
        // Positions come from the file's own numbers and may point past its end; those reads give
        // 0.
        if (at + 4 > bytes_.size()) return 0;
        uint32_t v = 0;
        // The bytes are stored lowest first, so the value is put together from the highest byte
        // down.
        for (int i = 3; i >= 0; --i) v = v << 8 | bytes_[at + static_cast<size_t>(i)];
        return static_cast<int32_t>(v);
    }
    int32_t U16(size_t at) const {
        if (at + 2 > bytes_.size()) return 0;
        return bytes_[at] | bytes_[at + 1] << 8;
    }
    int32_t I16(size_t at) const { return static_cast<int16_t>(U16(at)); }

    int level_;
    std::vector<uint8_t> bytes_;
};

}  // namespace storagetest
