/*
 * Collects the system version and the main screen's size, scale and orientation, and writes them
 * as fields of a protobuf message. current() gathers the values, write() puts them into a writer
 * the caller supplies, and encode() does the same with a writer of its own and returns the bytes.
 */
#include "qor/protocol_v2/QORSDKV2InitDeviceSnapshot.h"

#include "qor/platform/device/OperatingSystem.h"
#include "qor/platform/device/Screen.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/text/NumberText.h"

namespace qor {

QORSDKV2InitDeviceSnapshot QORSDKV2InitDeviceSnapshot::current() {
    // The lambda returns the screen by value, so everything below works on one record.
    const platform::Screen screen = platform::runOnMainSync([] { return platform::Screen::main(); });
    QORSDKV2InitDeviceSnapshot snapshot;
    snapshot.osVersion = platform::OperatingSystem::current().version.text();
    // A hostile or broken screen record (NaN, huge) must not be undefined behaviour.
    snapshot.screenWidthPixels = platform::text::saturatingInt64(screen.width * screen.scale);
    // A height of 852 at scale 3 gives 2556.
    snapshot.screenHeightPixels = platform::text::saturatingInt64(screen.height * screen.scale);
    snapshot.screenDensity = screen.scale;
    // Equal sides give 1, and so does NaN, since comparing with it is false.
    snapshot.orientation = screen.height < screen.width ? 2 : 1;
    return snapshot;
}

void QORSDKV2InitDeviceSnapshot::write(QORProtoWireWriter& writer) const {
    writer.appendStringField(3, model);
    writer.appendStringField(4, "iOS");
    writer.appendStringField(5, osVersion);
    writer.appendInt64Field(6, screenWidthPixels);
    writer.appendInt64Field(7, screenHeightPixels);
    writer.appendDoubleField(8, screenDensity);
    writer.appendStringField(10, language);
    writer.appendStringField(11, timezone);
    writer.appendInt64Field(12, orientation);
}

platform::Bytes QORSDKV2InitDeviceSnapshot::encode() const {
    QORProtoWireWriter writer(64);
    write(writer);
    return writer.take();
}

}  // namespace qor
