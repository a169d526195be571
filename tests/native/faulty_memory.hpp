#pragma once
// Memory with a fault that the memory test must find on its own: a buffer
// whose last page is the same memory as the page before it, as when an
// address line is stuck. Whatever is written to the last page also lands in
// the page before, so a word of that page reads back the value written one
// page further on. Nothing in the test routine is told about it.
//
// Linux only (an anonymous memory file mapped twice).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "diagnostics/memory_test.hpp"

namespace mv::testing {

class AliasedMemory {
public:
    // `words` must be a whole number of pages, at least two. Both pages of
    // the pair must fall in one chunk of the pass, so that one thread writes
    // them in ascending order.
    explicit AliasedMemory(std::uint64_t words) : bytes_(words * 8) {
        const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        pageWords_ = page / 8;
        if (bytes_ % page != 0 || bytes_ < 2 * page) return;
        int fd = ::memfd_create("mv-aliased-memory", 0);
        if (fd < 0) return;
        void* base = MAP_FAILED;
        if (::ftruncate(fd, static_cast<off_t>(bytes_)) == 0)
            base = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (base != MAP_FAILED) {
            auto* last = static_cast<char*>(base) + bytes_ - page;
            if (::mmap(last, page, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd,
                       static_cast<off_t>(bytes_ - 2 * page)) == MAP_FAILED) {
                ::munmap(base, bytes_);
                base = MAP_FAILED;
            }
        }
        ::close(fd);
        if (base != MAP_FAILED) words_ = static_cast<std::uint64_t*>(base);
    }
    ~AliasedMemory() {
        if (words_) ::munmap(words_, bytes_);
    }
    AliasedMemory(const AliasedMemory&) = delete;
    AliasedMemory& operator=(const AliasedMemory&) = delete;

    // Null when the mapping could not be made.
    std::uint64_t* data() const { return words_; }
    std::uint64_t page_words() const { return pageWords_; }

    // The words one pass of `pattern` over the whole buffer finds wrong:
    // those of the second-last page whose expected value differs from that
    // of the word one page further on.
    std::uint64_t mismatches_per_pass(const diagnostics::MemtestPattern& pattern) const {
        const std::uint64_t first = bytes_ / 8 - 2 * pageWords_;
        std::uint64_t n = 0;
        for (std::uint64_t i = first; i < first + pageWords_; ++i)
            n += diagnostics::expected_word(pattern, i) != diagnostics::expected_word(pattern, i + pageWords_);
        return n;
    }

    // The same over one round of the seven patterns.
    std::uint64_t mismatches_per_round() const {
        std::uint64_t n = 0;
        for (const auto& pattern : diagnostics::memtest_patterns) n += mismatches_per_pass(pattern);
        return n;
    }

private:
    std::uint64_t bytes_;
    std::uint64_t pageWords_ = 0;
    std::uint64_t* words_ = nullptr;
};

}  // namespace mv::testing
