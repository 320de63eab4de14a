/*
 * Checks two start-up probes: one must accept the shipped word list and refuse a missing or
 * altered copy, the other must find the QR library at run time and encode with it. Each probe is
 * tried on something that has to fail too.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/config/probes.h"
#include "core/pay/qrencode_lib.h"

using namespace velk;

TEST(Probes, MnemonicFacilityNeedsTheExactShippedWordList) {
  const std::string shipped = std::string(VELK_SOURCE_DIR) + "/resources/wordlist/english.txt";
  EXPECT_TRUE(probe_mnemonic_facility(shipped));
  EXPECT_FALSE(probe_mnemonic_facility(shipped + ".missing"));

  auto tampered = std::filesystem::temp_directory_path() / "velk_probe_wordlist.txt";
  {
    std::ifstream in(shipped, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Changes a single byte and keeps the length, so a check of size alone would not notice.
    text[0] = 'b';
    std::ofstream(tampered, std::ios::binary) << text;
  }
  EXPECT_FALSE(probe_mnemonic_facility(tampered.string()));
  std::filesystem::remove(tampered);
}

TEST(Probes, QrEncoderLoadsAtRunTimeAndIsAbsentUnderAnotherName) {
  ASSERT_TRUE(probe_qr_encoder());
  const auto* lib = QrEncodeLib::get();
  ASSERT_NE(lib, nullptr);
  QRcode* code = lib->encode_string("VELK", 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->version, 1);
  lib->free_code(code);
  EXPECT_FALSE(QrEncodeLib::can_load("libqrencode-not-here.so.4"));
}
