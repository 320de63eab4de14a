#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/pay/qr_code.h"
#include "core/pay/solana_pay.h"

using namespace velk;

namespace {

constexpr const char* kAddr = "FundMeDemoAddressXyzAbcDefGhjKmnPqrStuVwxYza";

// Decodes a raster with zbarimg, the independent reader.
std::string zbar_decode(const RgbImage& img) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("velk_qr_" + std::to_string(::getpid()) + "_" + std::to_string(img.width) + ".ppm");
  {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << img.width << ' ' << img.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(img.rgb.data()), static_cast<std::streamsize>(img.rgb.size()));
  }
  const std::string cmd = "zbarimg --raw -q '" + path.string() + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string text;
  std::array<char, 512> buf{};
  while (pipe && fgets(buf.data(), buf.size(), pipe.get())) text += buf.data();
  pipe.reset();
  std::filesystem::remove(path);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(PayQr, SmallestVersionAtLevelMForAddressAndRequest) {
  const auto addr = qr_encode_text(kAddr);
  ASSERT_TRUE(addr);
  EXPECT_EQ(addr->version, 4);
  EXPECT_EQ(addr->width, 33);

  const auto req = qr_encode_text(_solana_pay_uri(kAddr, 0.1));
  ASSERT_TRUE(req);
  EXPECT_EQ(req->version, 6);
  EXPECT_EQ(req->width, 41);
}

TEST(PayQr, EmptyTextHasNoSymbol) { EXPECT_FALSE(qr_encode_text("")); }

TEST(PayQr, RasterHasQuietZoneAndTenPixelModules) {
  const auto m = qr_encode_text(kAddr);
  ASSERT_TRUE(m);
  const RgbImage img = render_qr_rgb(*m);
  ASSERT_EQ(img.width, (33 + 4) * 10);
  ASSERT_EQ(img.height, img.width);
  ASSERT_EQ(img.rgb.size(), static_cast<std::size_t>(img.width) * img.height * 3);
  auto px = [&](int x, int y) { return img.rgb[(static_cast<std::size_t>(y) * img.width + x) * 3]; };
  // Quiet zone is white; the finder pattern's corner module (0,0) is dark and
  // fills exactly a 10 x 10 block starting after the 20-pixel border.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(px(i, i), 0xFF);
  EXPECT_EQ(px(20, 20), 0x00);
  EXPECT_EQ(px(29, 29), 0x00);
  // Module (1,1) of a finder pattern is light.
  EXPECT_EQ(px(30, 30), 0xFF);
}

TEST(PayQr, ReaderDecodesExactlyTheText) {
  const std::string req = _solana_pay_uri(kAddr, 0.1);
  // ASCII only: without an ECI header readers guess the charset of other bytes.
  for (const std::string& text : {std::string(kAddr), req}) {
    const auto m = qr_encode_text(text);
    ASSERT_TRUE(m) << text;
    EXPECT_EQ(zbar_decode(render_qr_rgb(*m)), text);
  }
}

}  // namespace
