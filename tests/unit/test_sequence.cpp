// Slice normalisation and the pure sequence helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "py/sequence.h"

namespace {

// The value must stay outside the numbers used as slice parts, because part() turns a -1000 into
// None wherever it meets it. The table uses only -6, -1, 0, 2 and 6 as bounds, so there is no
// clash. A row that needs a real -1000 would need another sentinel.
constexpr int NONE = -1000;  // stands for an absent slice part

// One row: the input parts, the sequence length and the exact bounds expected. The three parts may
// be NONE, but the length may not.
struct SliceCase {
    int start, stop, step, len;
    // These are resolved bounds, so none of them is NONE. The stop is exclusive, and with a
    // negative step a stop of -1 means the place before index 0, not the last item. For {NONE,
    // NONE, -2, 5, 4, -1, -2} the walk is 4, 2, 0.
    int exp_start, exp_stop, exp_step;  // Python's slice(start, stop, step).indices(len)
};

// Generated with CPython: slice(a, b, c).indices(n) for a, b in {None, -6, -1, 0, 2, 6},
// c in {None, -2, -1, 2} and n in {0, 5}.
const SliceCase kSliceCases[] = {
    {NONE, NONE, NONE, 0, 0, 0, 1}, {NONE, NONE, -2, 0, -1, -1, -2}, {NONE, NONE, -1, 0, -1, -1, -1},
    {NONE, NONE, 2, 0, 0, 0, 2}, {NONE, -6, NONE, 0, 0, 0, 1}, {NONE, -6, -2, 0, -1, -1, -2},
    {NONE, -6, -1, 0, -1, -1, -1}, {NONE, -6, 2, 0, 0, 0, 2}, {NONE, -1, NONE, 0, 0, 0, 1},
    {NONE, -1, -2, 0, -1, -1, -2}, {NONE, -1, -1, 0, -1, -1, -1}, {NONE, -1, 2, 0, 0, 0, 2},
    {NONE, 0, NONE, 0, 0, 0, 1}, {NONE, 0, -2, 0, -1, -1, -2}, {NONE, 0, -1, 0, -1, -1, -1},
    {NONE, 0, 2, 0, 0, 0, 2}, {NONE, 2, NONE, 0, 0, 0, 1}, {NONE, 2, -2, 0, -1, -1, -2},
    {NONE, 2, -1, 0, -1, -1, -1}, {NONE, 2, 2, 0, 0, 0, 2}, {NONE, 6, NONE, 0, 0, 0, 1},
    {NONE, 6, -2, 0, -1, -1, -2}, {NONE, 6, -1, 0, -1, -1, -1}, {NONE, 6, 2, 0, 0, 0, 2},
    {-6, NONE, NONE, 0, 0, 0, 1}, {-6, NONE, -2, 0, -1, -1, -2}, {-6, NONE, -1, 0, -1, -1, -1},
    {-6, NONE, 2, 0, 0, 0, 2}, {-6, -6, NONE, 0, 0, 0, 1}, {-6, -6, -2, 0, -1, -1, -2},
    {-6, -6, -1, 0, -1, -1, -1}, {-6, -6, 2, 0, 0, 0, 2}, {-6, -1, NONE, 0, 0, 0, 1},
    {-6, -1, -2, 0, -1, -1, -2}, {-6, -1, -1, 0, -1, -1, -1}, {-6, -1, 2, 0, 0, 0, 2},
    {-6, 0, NONE, 0, 0, 0, 1}, {-6, 0, -2, 0, -1, -1, -2}, {-6, 0, -1, 0, -1, -1, -1},
    {-6, 0, 2, 0, 0, 0, 2}, {-6, 2, NONE, 0, 0, 0, 1}, {-6, 2, -2, 0, -1, -1, -2},
    {-6, 2, -1, 0, -1, -1, -1}, {-6, 2, 2, 0, 0, 0, 2}, {-6, 6, NONE, 0, 0, 0, 1},
    {-6, 6, -2, 0, -1, -1, -2}, {-6, 6, -1, 0, -1, -1, -1}, {-6, 6, 2, 0, 0, 0, 2},
    {-1, NONE, NONE, 0, 0, 0, 1}, {-1, NONE, -2, 0, -1, -1, -2}, {-1, NONE, -1, 0, -1, -1, -1},
    {-1, NONE, 2, 0, 0, 0, 2}, {-1, -6, NONE, 0, 0, 0, 1}, {-1, -6, -2, 0, -1, -1, -2},
    {-1, -6, -1, 0, -1, -1, -1}, {-1, -6, 2, 0, 0, 0, 2}, {-1, -1, NONE, 0, 0, 0, 1},
    {-1, -1, -2, 0, -1, -1, -2}, {-1, -1, -1, 0, -1, -1, -1}, {-1, -1, 2, 0, 0, 0, 2},
    {-1, 0, NONE, 0, 0, 0, 1}, {-1, 0, -2, 0, -1, -1, -2}, {-1, 0, -1, 0, -1, -1, -1},
    {-1, 0, 2, 0, 0, 0, 2}, {-1, 2, NONE, 0, 0, 0, 1}, {-1, 2, -2, 0, -1, -1, -2},
    {-1, 2, -1, 0, -1, -1, -1}, {-1, 2, 2, 0, 0, 0, 2}, {-1, 6, NONE, 0, 0, 0, 1},
    {-1, 6, -2, 0, -1, -1, -2}, {-1, 6, -1, 0, -1, -1, -1}, {-1, 6, 2, 0, 0, 0, 2},
    {0, NONE, NONE, 0, 0, 0, 1}, {0, NONE, -2, 0, -1, -1, -2}, {0, NONE, -1, 0, -1, -1, -1},
    {0, NONE, 2, 0, 0, 0, 2}, {0, -6, NONE, 0, 0, 0, 1}, {0, -6, -2, 0, -1, -1, -2},
    {0, -6, -1, 0, -1, -1, -1}, {0, -6, 2, 0, 0, 0, 2}, {0, -1, NONE, 0, 0, 0, 1},
    {0, -1, -2, 0, -1, -1, -2}, {0, -1, -1, 0, -1, -1, -1}, {0, -1, 2, 0, 0, 0, 2},
    {0, 0, NONE, 0, 0, 0, 1}, {0, 0, -2, 0, -1, -1, -2}, {0, 0, -1, 0, -1, -1, -1},
    {0, 0, 2, 0, 0, 0, 2}, {0, 2, NONE, 0, 0, 0, 1}, {0, 2, -2, 0, -1, -1, -2},
    {0, 2, -1, 0, -1, -1, -1}, {0, 2, 2, 0, 0, 0, 2}, {0, 6, NONE, 0, 0, 0, 1},
    {0, 6, -2, 0, -1, -1, -2}, {0, 6, -1, 0, -1, -1, -1}, {0, 6, 2, 0, 0, 0, 2},
    {2, NONE, NONE, 0, 0, 0, 1}, {2, NONE, -2, 0, -1, -1, -2}, {2, NONE, -1, 0, -1, -1, -1},
    {2, NONE, 2, 0, 0, 0, 2}, {2, -6, NONE, 0, 0, 0, 1}, {2, -6, -2, 0, -1, -1, -2},
    {2, -6, -1, 0, -1, -1, -1}, {2, -6, 2, 0, 0, 0, 2}, {2, -1, NONE, 0, 0, 0, 1},
    {2, -1, -2, 0, -1, -1, -2}, {2, -1, -1, 0, -1, -1, -1}, {2, -1, 2, 0, 0, 0, 2},
    {2, 0, NONE, 0, 0, 0, 1}, {2, 0, -2, 0, -1, -1, -2}, {2, 0, -1, 0, -1, -1, -1},
    {2, 0, 2, 0, 0, 0, 2}, {2, 2, NONE, 0, 0, 0, 1}, {2, 2, -2, 0, -1, -1, -2},
    {2, 2, -1, 0, -1, -1, -1}, {2, 2, 2, 0, 0, 0, 2}, {2, 6, NONE, 0, 0, 0, 1},
    {2, 6, -2, 0, -1, -1, -2}, {2, 6, -1, 0, -1, -1, -1}, {2, 6, 2, 0, 0, 0, 2},
    {6, NONE, NONE, 0, 0, 0, 1}, {6, NONE, -2, 0, -1, -1, -2}, {6, NONE, -1, 0, -1, -1, -1},
    {6, NONE, 2, 0, 0, 0, 2}, {6, -6, NONE, 0, 0, 0, 1}, {6, -6, -2, 0, -1, -1, -2},
    {6, -6, -1, 0, -1, -1, -1}, {6, -6, 2, 0, 0, 0, 2}, {6, -1, NONE, 0, 0, 0, 1},
    {6, -1, -2, 0, -1, -1, -2}, {6, -1, -1, 0, -1, -1, -1}, {6, -1, 2, 0, 0, 0, 2},
    {6, 0, NONE, 0, 0, 0, 1}, {6, 0, -2, 0, -1, -1, -2}, {6, 0, -1, 0, -1, -1, -1},
    {6, 0, 2, 0, 0, 0, 2}, {6, 2, NONE, 0, 0, 0, 1}, {6, 2, -2, 0, -1, -1, -2},
    {6, 2, -1, 0, -1, -1, -1}, {6, 2, 2, 0, 0, 0, 2}, {6, 6, NONE, 0, 0, 0, 1},
    {6, 6, -2, 0, -1, -1, -2}, {6, 6, -1, 0, -1, -1, -1}, {6, 6, 2, 0, 0, 0, 2},
    {NONE, NONE, NONE, 5, 0, 5, 1}, {NONE, NONE, -2, 5, 4, -1, -2}, {NONE, NONE, -1, 5, 4, -1, -1},
    {NONE, NONE, 2, 5, 0, 5, 2}, {NONE, -6, NONE, 5, 0, 0, 1}, {NONE, -6, -2, 5, 4, -1, -2},
    {NONE, -6, -1, 5, 4, -1, -1}, {NONE, -6, 2, 5, 0, 0, 2}, {NONE, -1, NONE, 5, 0, 4, 1},
    {NONE, -1, -2, 5, 4, 4, -2}, {NONE, -1, -1, 5, 4, 4, -1}, {NONE, -1, 2, 5, 0, 4, 2},
    {NONE, 0, NONE, 5, 0, 0, 1}, {NONE, 0, -2, 5, 4, 0, -2}, {NONE, 0, -1, 5, 4, 0, -1},
    {NONE, 0, 2, 5, 0, 0, 2}, {NONE, 2, NONE, 5, 0, 2, 1}, {NONE, 2, -2, 5, 4, 2, -2},
    {NONE, 2, -1, 5, 4, 2, -1}, {NONE, 2, 2, 5, 0, 2, 2}, {NONE, 6, NONE, 5, 0, 5, 1},
    {NONE, 6, -2, 5, 4, 4, -2}, {NONE, 6, -1, 5, 4, 4, -1}, {NONE, 6, 2, 5, 0, 5, 2},
    {-6, NONE, NONE, 5, 0, 5, 1}, {-6, NONE, -2, 5, -1, -1, -2}, {-6, NONE, -1, 5, -1, -1, -1},
    {-6, NONE, 2, 5, 0, 5, 2}, {-6, -6, NONE, 5, 0, 0, 1}, {-6, -6, -2, 5, -1, -1, -2},
    {-6, -6, -1, 5, -1, -1, -1}, {-6, -6, 2, 5, 0, 0, 2}, {-6, -1, NONE, 5, 0, 4, 1},
    {-6, -1, -2, 5, -1, 4, -2}, {-6, -1, -1, 5, -1, 4, -1}, {-6, -1, 2, 5, 0, 4, 2},
    {-6, 0, NONE, 5, 0, 0, 1}, {-6, 0, -2, 5, -1, 0, -2}, {-6, 0, -1, 5, -1, 0, -1},
    {-6, 0, 2, 5, 0, 0, 2}, {-6, 2, NONE, 5, 0, 2, 1}, {-6, 2, -2, 5, -1, 2, -2},
    {-6, 2, -1, 5, -1, 2, -1}, {-6, 2, 2, 5, 0, 2, 2}, {-6, 6, NONE, 5, 0, 5, 1},
    {-6, 6, -2, 5, -1, 4, -2}, {-6, 6, -1, 5, -1, 4, -1}, {-6, 6, 2, 5, 0, 5, 2},
    {-1, NONE, NONE, 5, 4, 5, 1}, {-1, NONE, -2, 5, 4, -1, -2}, {-1, NONE, -1, 5, 4, -1, -1},
    {-1, NONE, 2, 5, 4, 5, 2}, {-1, -6, NONE, 5, 4, 0, 1}, {-1, -6, -2, 5, 4, -1, -2},
    {-1, -6, -1, 5, 4, -1, -1}, {-1, -6, 2, 5, 4, 0, 2}, {-1, -1, NONE, 5, 4, 4, 1},
    {-1, -1, -2, 5, 4, 4, -2}, {-1, -1, -1, 5, 4, 4, -1}, {-1, -1, 2, 5, 4, 4, 2},
    {-1, 0, NONE, 5, 4, 0, 1}, {-1, 0, -2, 5, 4, 0, -2}, {-1, 0, -1, 5, 4, 0, -1},
    {-1, 0, 2, 5, 4, 0, 2}, {-1, 2, NONE, 5, 4, 2, 1}, {-1, 2, -2, 5, 4, 2, -2},
    {-1, 2, -1, 5, 4, 2, -1}, {-1, 2, 2, 5, 4, 2, 2}, {-1, 6, NONE, 5, 4, 5, 1},
    {-1, 6, -2, 5, 4, 4, -2}, {-1, 6, -1, 5, 4, 4, -1}, {-1, 6, 2, 5, 4, 5, 2},
    {0, NONE, NONE, 5, 0, 5, 1}, {0, NONE, -2, 5, 0, -1, -2}, {0, NONE, -1, 5, 0, -1, -1},
    {0, NONE, 2, 5, 0, 5, 2}, {0, -6, NONE, 5, 0, 0, 1}, {0, -6, -2, 5, 0, -1, -2},
    {0, -6, -1, 5, 0, -1, -1}, {0, -6, 2, 5, 0, 0, 2}, {0, -1, NONE, 5, 0, 4, 1},
    {0, -1, -2, 5, 0, 4, -2}, {0, -1, -1, 5, 0, 4, -1}, {0, -1, 2, 5, 0, 4, 2},
    {0, 0, NONE, 5, 0, 0, 1}, {0, 0, -2, 5, 0, 0, -2}, {0, 0, -1, 5, 0, 0, -1},
    {0, 0, 2, 5, 0, 0, 2}, {0, 2, NONE, 5, 0, 2, 1}, {0, 2, -2, 5, 0, 2, -2},
    {0, 2, -1, 5, 0, 2, -1}, {0, 2, 2, 5, 0, 2, 2}, {0, 6, NONE, 5, 0, 5, 1},
    {0, 6, -2, 5, 0, 4, -2}, {0, 6, -1, 5, 0, 4, -1}, {0, 6, 2, 5, 0, 5, 2},
    {2, NONE, NONE, 5, 2, 5, 1}, {2, NONE, -2, 5, 2, -1, -2}, {2, NONE, -1, 5, 2, -1, -1},
    {2, NONE, 2, 5, 2, 5, 2}, {2, -6, NONE, 5, 2, 0, 1}, {2, -6, -2, 5, 2, -1, -2},
    {2, -6, -1, 5, 2, -1, -1}, {2, -6, 2, 5, 2, 0, 2}, {2, -1, NONE, 5, 2, 4, 1},
    {2, -1, -2, 5, 2, 4, -2}, {2, -1, -1, 5, 2, 4, -1}, {2, -1, 2, 5, 2, 4, 2},
    {2, 0, NONE, 5, 2, 0, 1}, {2, 0, -2, 5, 2, 0, -2}, {2, 0, -1, 5, 2, 0, -1},
    {2, 0, 2, 5, 2, 0, 2}, {2, 2, NONE, 5, 2, 2, 1}, {2, 2, -2, 5, 2, 2, -2},
    {2, 2, -1, 5, 2, 2, -1}, {2, 2, 2, 5, 2, 2, 2}, {2, 6, NONE, 5, 2, 5, 1},
    {2, 6, -2, 5, 2, 4, -2}, {2, 6, -1, 5, 2, 4, -1}, {2, 6, 2, 5, 2, 5, 2},
    {6, NONE, NONE, 5, 5, 5, 1}, {6, NONE, -2, 5, 4, -1, -2}, {6, NONE, -1, 5, 4, -1, -1},
    {6, NONE, 2, 5, 5, 5, 2}, {6, -6, NONE, 5, 5, 0, 1}, {6, -6, -2, 5, 4, -1, -2},
    {6, -6, -1, 5, 4, -1, -1}, {6, -6, 2, 5, 5, 0, 2}, {6, -1, NONE, 5, 5, 4, 1},
    {6, -1, -2, 5, 4, 4, -2}, {6, -1, -1, 5, 4, 4, -1}, {6, -1, 2, 5, 5, 4, 2},
    {6, 0, NONE, 5, 5, 0, 1}, {6, 0, -2, 5, 4, 0, -2}, {6, 0, -1, 5, 4, 0, -1},
    {6, 0, 2, 5, 5, 0, 2}, {6, 2, NONE, 5, 5, 2, 1}, {6, 2, -2, 5, 4, 2, -2},
    {6, 2, -1, 5, 4, 2, -1}, {6, 2, 2, 5, 5, 2, 2}, {6, 6, NONE, 5, 5, 5, 1},
    {6, 6, -2, 5, 4, 4, -2}, {6, 6, -1, 5, 4, 4, -1}, {6, 6, 2, 5, 5, 5, 2},
};

// Turns one table number into the object a slice field holds. Negative numbers pass through
// unchanged, so adding the length and clamping is left to the code under test.
ko_obj_t part(int v) {
    return v == NONE ? ko_const_none : KO_OBJ_NEW_SMALL_INT(v);
}

// Builds the slice as a plain struct and returns it by value. Callers keep it in a local and pass
// that local's address, so it has to stay in scope for as long as the resulting object is used.
ko_obj_slice_t make_slice(int start, int stop, int step) {
    ko_obj_slice_t s;
    // The struct has no initialiser and is filled by hand, so the type pointer must be set here.
    // Without it, code that looks at the object's type would read an indeterminate value.
    s.base.type = &ko_type_slice;
    s.start = part(start);
    s.stop = part(stop);
    s.step = part(step);
    return s;
}

// The indices that range(start, stop, step) yields.
std::vector<int> range_items(int start, int stop, int step) {
    std::vector<int> out;
    // The sign of the step picks the comparison, and stop is exclusive in both directions: (4, -1,
    // -2) gives 4, 2, 0, while (4, 0, 1) gives nothing. The step must not be 0, because i would
    // then never move and a start above stop would loop forever.
    for (int i = start; step > 0 ? i < stop : i > stop; i += step) {
        out.push_back(i);
    }
    return out;
}

}  // namespace

// Compares the bounds themselves, not just the items they select. Empty slices therefore count
// too: slice(2, -6, None) on length 5 must give 2, 0, 1 even though it takes nothing.
TEST(SliceIndices, MatchesPython) {
    for (const SliceCase &c : kSliceCases) {
        ko_obj_slice_t s = make_slice(c.start, c.stop, c.step);
        ko_bound_slice_t b;
        // The slice and the length go in and the resolved bounds come back through b, which is
        // uninitialised before the call.
        ko_obj_slice_indices(KO_OBJ_FROM_PTR(&s), c.len, &b);
        // Names the row when an expectation below fails, as the loop runs many rows through the
        // same lines. An absent part shows as -1000 here. The expectations do not abort the test,
        // so later rows still run after a mismatch.
        SCOPED_TRACE(testing::Message() << "slice(" << c.start << ", " << c.stop << ", " << c.step << ") len "
                                        << c.len);
        EXPECT_EQ(b.start, c.exp_start);
        EXPECT_EQ(b.stop, c.exp_stop);
        EXPECT_EQ(b.step, c.exp_step);
    }
}

// The fast bounds must take exactly the items that the Python bounds describe, and report
// unit steps.
TEST(SliceIndices, FastBoundsTakeTheSameItems) {
    for (const SliceCase &c : kSliceCases) {
        ko_obj_slice_t s = make_slice(c.start, c.stop, c.step);
        ko_bound_slice_t b;
        // The length comes before the slice here, the reverse of ko_obj_slice_indices. The result
        // tells whether the step is 1, and the bounds are written to b for other steps as well.
        bool unit = ko_seq_get_fast_slice_indexes(c.len, KO_OBJ_FROM_PTR(&s), &b);
        SCOPED_TRACE(testing::Message() << "slice(" << c.start << ", " << c.stop << ", " << c.step << ") len "
                                        << c.len);
        // A missing step resolves to 1 and so counts as a unit step. Steps of -2, -1 and 2 must
        // report false.
        EXPECT_EQ(unit, c.exp_step == 1);
        std::vector<int> taken;
        // With a negative step the stop of these bounds is inclusive, hence >= where range_items
        // uses >. Python's 4, -1, -2 can thus be written as 4, 0, -2, and both walks give 4, 2, 0.
        // The index must be signed, since it goes to -2 before the loop ends.
        for (ko_int_t i = b.start; b.step > 0 ? i < b.stop : i >= b.stop; i += b.step) {
            taken.push_back((int)i);
        }
        // The items are compared instead of the bounds because the two forms may differ while
        // selecting the same thing, as with the inclusive stop above or an empty slice.
        EXPECT_EQ(taken, range_items(c.exp_start, c.exp_stop, c.exp_step));
        // The length is computed from the same bounds and must equal the number of steps walked,
        // including 0 for an empty slice.
        EXPECT_EQ(ko_seq_slice_len(&b), taken.size());
        if (unit) {
            // An empty slice must not leave the bounds crossed, so that stop - start can serve as
            // a length. Python's bounds for slice(6, -6) on length 5 are 5 and 0, which would give
            // -5, so they cannot be passed on as they are.
            EXPECT_LE(b.start, b.stop);
        }
    }
}

TEST(SliceIndices, PlainSliceIsItself) {
    // The stop of -3 lies outside the table's values. No length is involved in this test, so the
    // part is never resolved.
    ko_obj_slice_t s = make_slice(NONE, -3, 2);
    ko_obj_slice_t tmp;
    // The expected result is the address of s itself. A copy placed in tmp would fail even if its
    // three parts were equal.
    EXPECT_EQ(ko_obj_slice_plain(KO_OBJ_FROM_PTR(&s), &tmp), KO_OBJ_FROM_PTR(&s));
}

struct BytesCmpCase {
    // Lengths are taken with strlen, so a case cannot contain a zero byte.
    const char *a, *b;
};

// Every operator on each pair must agree with the same comparison of C strings as bytes
// (which is how Python orders bytes: memcmp of the common part, then the longer is greater).
TEST(SeqCmpBytes, AgreesWithLexicographicOrder) {
    // The pairs cover empty operands, a prefix on either side, a difference in the last byte and a
    // shorter operand that is greater ("b" against "abc"). The last pair needs unsigned
    // comparison: 0xff is above 0x01, but as a signed char it would be -1 and sort below it.
    const BytesCmpCase cases[] = {
        {"", ""}, {"", "a"}, {"a", ""}, {"abc", "abc"}, {"abc", "abd"}, {"abd", "abc"},
        {"ab", "abc"}, {"abc", "ab"}, {"b", "abc"}, {"\xff", "\x01"},
    };
    for (const BytesCmpCase &c : cases) {
        size_t la = strlen(c.a), lb = strlen(c.b);
        // Only the common length may be read. If one side is empty that length is 0 and memcmp
        // returns 0, which leaves the decision to the lengths.
        int order = memcmp(c.a, c.b, la < lb ? la : lb);
        if (order == 0) {
            // Reached when one string is a prefix of the other or both are equal. For "ab" and
            // "abc" the first two bytes match and 2 < 3, so the order is -1.
            order = la < lb ? -1 : la > lb ? 1 : 0;
        }
        const uint8_t *a = (const uint8_t *)c.a, *b = (const uint8_t *)c.b;
        SCOPED_TRACE(testing::Message() << "'" << c.a << "' vs '" << c.b << "'");
        // memcmp promises only the sign of its result, so the five checks compare order with 0 and
        // never with 1 or -1.
        EXPECT_EQ(ko_seq_cmp_bytes(KO_BINARY_OP_LESS, a, la, b, lb), order < 0);
        EXPECT_EQ(ko_seq_cmp_bytes(KO_BINARY_OP_LESS_EQUAL, a, la, b, lb), order <= 0);
        EXPECT_EQ(ko_seq_cmp_bytes(KO_BINARY_OP_EQUAL, a, la, b, lb), order == 0);
        EXPECT_EQ(ko_seq_cmp_bytes(KO_BINARY_OP_MORE, a, la, b, lb), order > 0);
        EXPECT_EQ(ko_seq_cmp_bytes(KO_BINARY_OP_MORE_EQUAL, a, la, b, lb), order >= 0);
    }
}

TEST(SeqMultiply, RepeatsTheBlock) {
    const uint16_t items[3] = {1, 2, 3};
    // The destination must hold count times repeats, here 3 * 3 = 9 items. No source item is 0, so
    // a slot left unwritten would show up in the comparison.
    uint16_t dest[9] = {0};
    // The item size is passed in bytes, apart from the item count. With 2-byte items, mixing up
    // the two would copy the wrong amount.
    ko_seq_multiply(items, sizeof(items[0]), 3, 3, dest);
    const uint16_t expected[9] = {1, 2, 3, 1, 2, 3, 1, 2, 3};
    EXPECT_EQ(memcmp(dest, expected, sizeof(dest)), 0);
    // 4 * 2^28 is 2^30, which still fits a 32-bit size_t.
    EXPECT_EQ(ko_seq_multiply_len(4, 1 << 28), (size_t)1 << 30);
    // Zero items stay zero however large the repeat count is. The constant is unsigned because
    // 2^31 does not fit a 32-bit int.
    EXPECT_EQ(ko_seq_multiply_len(0, 1u << 31), 0u);
}
