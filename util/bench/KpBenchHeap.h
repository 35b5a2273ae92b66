// Heap counting for the memory benchmarks: linking kp_bench_heap replaces the global
// operator new/delete with ones that count the bytes live and the peak since a mark.
#pragma once
#include <cstdint>

namespace kpbench {

// The peak of live heap bytes from its construction on, over what was live then.
class CHeapPeak {
public:
    CHeapPeak();
    int64_t Bytes() const;

private:
    int64_t m_nBefore;
};

}  // namespace kpbench
