#include <gtest/gtest.h>

#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "media/ffmpeg/HWDeviceSeam.h"
#include "tests/kits/media/HWDeviceStandIn.h"
#include "tests/kits/media/LogRecorder.h"

namespace tamrel {
namespace {

class HWDeviceTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(LoadFFmpeg(0)); }
  TRef<THWDeviceStandIn> fStandIn = MakeRef<THWDeviceStandIn>();
  THWDeviceState fDevice;
};

TEST(HWDeviceTableTest, TypesGivePixelFormatsAndNames) {
  EXPECT_EQ(HWPixelFormatOfType(AV_HWDEVICE_TYPE_VAAPI), 44);
  EXPECT_EQ(HWDeviceTypeText(AV_HWDEVICE_TYPE_VAAPI), u"AV_HWDEVICE_TYPE_VAAPI");
  EXPECT_EQ(HWPixelFormatOfType(AV_HWDEVICE_TYPE_VIDEOTOOLBOX), AV_PIX_FMT_VIDEOTOOLBOX);
  EXPECT_EQ(HWPixelFormatOfType(AV_HWDEVICE_TYPE_VDPAU), -1);
  EXPECT_EQ(HWDeviceTypeText(AV_HWDEVICE_TYPE_VDPAU), u"AV_HWDEVICE_TYPE_NONE");
  EXPECT_EQ(HWPixelFormatOfType(AV_HWDEVICE_TYPE_NONE), -1);
}

TEST_F(HWDeviceTest, FailedCreationLeavesSoftwareDecoding) {
  fStandIn->FailCreation = true;
  TLogRecorder log;
  CreateHWDevice(fDevice, u"vaapi", fStandIn);
  EXPECT_EQ(fStandIn->Creations, 1);
  EXPECT_FALSE(fDevice.Available);
  EXPECT_EQ(fDevice.Context, nullptr);
  EXPECT_EQ(fDevice.PixelFormat, AV_PIX_FMT_VAAPI);
  EXPECT_EQ(fDevice.Description, u"AV_HWDEVICE_TYPE_VAAPI=Failed");
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"ffmpeg: Failed to create specified HW device."});
}

TEST_F(HWDeviceTest, MadeDeviceLivesWhileItHasUsers) {
  CreateHWDevice(fDevice, u"vaapi", fStandIn);
  ASSERT_TRUE(fDevice.Available);
  EXPECT_EQ(fDevice.Description, u"AV_HWDEVICE_TYPE_VAAPI=OK");
  AddHWDeviceUser(fDevice);  // the process's share
  AddHWDeviceUser(fDevice);  // a decoder
  ReleaseHWDeviceUser(fDevice);
  EXPECT_NE(fDevice.Context, nullptr);
  EXPECT_EQ(fStandIn->Releases, 0);
  ReleaseHWDeviceUser(fDevice);
  EXPECT_EQ(fDevice.Context, nullptr);
  EXPECT_FALSE(fDevice.Available);
  EXPECT_EQ(fStandIn->Releases, 1);
}

TEST_F(HWDeviceTest, UnknownNameIsReportedAndNotTried) {
  TLogRecorder log;
  CreateHWDevice(fDevice, u"bogus", fStandIn);
  EXPECT_EQ(fStandIn->Creations, 0);
  EXPECT_FALSE(fDevice.Available);
  EXPECT_EQ(fDevice.Description, u"AV_HWDEVICE_TYPE_NONE=Failed");
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"ffmpeg: Failed to create specified HW device.",
                                                    "ffmpeg: Cannot support \"bogus\" in this example."}));
}

TEST_F(HWDeviceTest, TypeWithoutHardwareFramesFailsEvenWhenMade) {
  TLogRecorder log;
  CreateHWDevice(fDevice, u"vdpau", fStandIn);
  EXPECT_EQ(fStandIn->Creations, 1);
  EXPECT_FALSE(fDevice.Available);
  EXPECT_TRUE(log.Saw("Cannot support \"vdpau\""));
}

TEST_F(HWDeviceTest, NoneMeansSoftwareWithoutComplaint) {
  TLogRecorder log;
  CreateHWDevice(fDevice, u"none", fStandIn);
  EXPECT_EQ(fStandIn->Creations, 0);
  EXPECT_FALSE(fDevice.Available);
  EXPECT_EQ(fDevice.Description, u"AV_HWDEVICE_TYPE_NONE=Failed");
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(HWDeviceTest, FFmpegSeamRefusesWhatItCannotUse) {
  TRef<THWDeviceSeam> seam = NewFFmpegHWDeviceSeam();
  EXPECT_FALSE(seam->AttachDevice(nullptr, nullptr));
  AVFrame* target = ff::av_frame_alloc();
  AVFrame* source = ff::av_frame_alloc();
  EXPECT_LT(seam->TransferFrame(target, source), 0);  // no device frames
  ff::av_frame_free(&target);
  ff::av_frame_free(&source);
  AVBufferRef* device = nullptr;
  seam->ReleaseDevice(&device);  // nothing made: nothing to do
  EXPECT_EQ(device, nullptr);
}

TEST_F(HWDeviceTest, ProcessDeviceIsMadeOnceOnTheFirstLoad) {
  const THWDeviceState& device = HWDevice();
  EXPECT_TRUE(device.Started);
  EXPECT_GE(device.Users.load(), 1);
  const UString ending = device.Available ? u"=OK" : u"=Failed";
  EXPECT_TRUE(device.Description.ends_with(ending));
  const UString description = device.Description;
  InitHardwareDevice();
  EXPECT_EQ(HWDevice().Description, description);
}

}  // namespace
}  // namespace tamrel
