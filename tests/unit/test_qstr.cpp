// Interned strings: the hash, lookup in the read-only pools, interning into run-time pools
// that double, the length limit, and the index that large programs' names go through.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "heap_fixture.h"
#include "py/exception.h"
#include "py/nlr.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace {

class Qstr : public HeapFixture {
protected:
    size_t heap_bytes() const override { return 512 * 1024; }
    void SetUp() override {
        HeapFixture::SetUp();
        qstr_init();
    }
    void TearDown() override {
        qstr_reset();
        HeapFixture::TearDown();
    }
    static size_t pools() {
        size_t n_pool, n_qstr, n_bytes, n_total;
        qstr_pool_info(&n_pool, &n_qstr, &n_bytes, &n_total);
        return n_pool;
    }
    static qstr intern(const std::string &s) { return qstr_from_strn(s.data(), s.size()); }
    static qstr find(const std::string &s) { return qstr_find_strn(s.data(), s.size()); }
};

TEST_F(Qstr, HashOfKnownTexts) {
    EXPECT_EQ(qstr_compute_hash((const uint8_t *)"abc", 3), 133u);
    EXPECT_EQ(qstr_compute_hash((const uint8_t *)"", 0), 5u);
    // 0 means "not computed" in string objects, so no text hashes to it.
    for (unsigned i = 0; i < 5000; ++i) {
        std::string s = "n" + std::to_string(i);
        EXPECT_NE(qstr_compute_hash((const uint8_t *)s.data(), s.size()), 0u) << s;
    }
}

// Every read-only name is found by its text, the static pool through its sorted index and
// the main pool through its sorted window, and prefixes or extensions of it are not.
TEST_F(Qstr, EveryReadOnlyNameIsFoundAtItsNumber) {
    EXPECT_EQ(find(""), KO_QSTR_);
    for (qstr q = 1; q < KO_QSTRnumber_of; ++q) {
        size_t len;
        const uint8_t *data = qstr_data(q, &len);
        std::string text((const char *)data, len);
        ASSERT_EQ(find(text), q) << text;
        EXPECT_EQ(qstr_len(q), len);
        EXPECT_EQ(qstr_hash(q), qstr_compute_hash(data, len));
    }
    EXPECT_EQ(find("__name_"), KO_QSTRnull);
    EXPECT_EQ(find("__name__x"), KO_QSTRnull);
    EXPECT_EQ(find("zzzzzzzz"), KO_QSTRnull);
    EXPECT_EQ(find("\x01"), KO_QSTRnull);
}

TEST_F(Qstr, InterningGrowsPoolsByDoubling) {
    EXPECT_EQ(pools(), 0u);
    std::vector<qstr> numbers;
    for (int i = 0; i < 20; ++i) {
        numbers.push_back(intern("name_" + std::to_string(i)));
    }
    EXPECT_EQ(pools(), 1u);  // the first run-time pool holds 20
    numbers.push_back(intern("name_20"));
    EXPECT_EQ(pools(), 2u);  // the 21st starts one of 40
    for (int i = 21; i < 60; ++i) {
        numbers.push_back(intern("name_" + std::to_string(i)));
    }
    EXPECT_EQ(pools(), 2u);
    numbers.push_back(intern("name_60"));
    EXPECT_EQ(pools(), 3u);
    for (size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(numbers[i], (qstr)KO_QSTRnumber_of + i);
        EXPECT_EQ(intern("name_" + std::to_string(i)), numbers[i]);  // no second copy
        EXPECT_STREQ(qstr_str(numbers[i]), ("name_" + std::to_string(i)).c_str());
    }
    EXPECT_EQ(intern("len"), KO_QSTR_len);  // read-only names are never copied
}

TEST_F(Qstr, NamesUpTo255BytesOnly) {
    std::string longest(255, 'x');
    qstr q = intern(longest);
    EXPECT_EQ(qstr_len(q), 255u);
    EXPECT_EQ(find(longest), q);
    std::string too_long(256, 'x');
    EXPECT_EQ(find(too_long), KO_QSTRnull);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        intern(too_long);
        nlr_pop();
        FAIL() << "a 256-byte name was interned";
    } else {
        ko_obj_t exc = KO_OBJ_FROM_PTR(nlr.ret_val);
        EXPECT_TRUE(ko_obj_exception_match(exc, &ko_type_RuntimeError));
    }
}

// Thousands of names (a large program) go through the index; texts that share hash bytes,
// lengths and prefixes stay apart, and absent texts are not found.
TEST_F(Qstr, ManyNamesAreFoundAndKeptApart) {
    std::vector<std::string> texts;
    for (int i = 0; i < 6000; ++i) {
        texts.push_back("v" + std::to_string(i));
        texts.push_back("v" + std::to_string(i) + "_");
    }
    std::vector<qstr> numbers;
    for (const std::string &t : texts) {
        numbers.push_back(intern(t));
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(find(texts[i]), numbers[i]) << texts[i];
        ASSERT_EQ(qstr_str(numbers[i]), texts[i]);
    }
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(find("w" + std::to_string(i)), KO_QSTRnull);
        EXPECT_EQ(find("v" + std::to_string(i) + "__"), KO_QSTRnull);
    }
    // Still one copy each after the index was rebuilt several times.
    EXPECT_EQ(intern(texts[5]), numbers[5]);
    EXPECT_EQ(intern(texts.back()), numbers.back());
}

}  // namespace
