// Internal: a hand-written Matroska clip of huge frames, for the decoder tests.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "qor/platform/Bytes.h"

namespace qor::platform::media::testdata {

// A Matroska clip of three H.264 frames of `width` x `height` pixels (multiples of 16), each a flat grey picture,
// written out by hand: no encoder could make an 8192 x 8192 one without holding gigabytes. Every macroblock is intra
// 16x16 with DC prediction and no residual, one byte of CAVLC each, so a frame takes width * height / 256 bytes
// (256 KiB at 8192 x 8192). The stream decodes as it is: only a bound on the picture's size keeps a decoder from
// taking it. The container says the picture is `declared` x `declared` when given, as a container may lie.
class OversizedClip {
public:
    static Bytes make(int width, int height, int declared = 0) {
        const Bytes sps = nal(0x67, sequenceParameters(width, height));
        const Bytes pps = nal(0x68, pictureParameters());
        Bytes avcC = {1, 66, 0, 52, 0xFF, 0xE1};
        appendSized16(avcC, sps);
        avcC.push_back(1);
        appendSized16(avcC, pps);

        Bytes video, track, tracks, info, cluster, segment, header, out;
        element(video, 0xB0, uintBytes(static_cast<std::uint64_t>(declared > 0 ? declared : width)));
        element(video, 0xBA, uintBytes(static_cast<std::uint64_t>(declared > 0 ? declared : height)));
        element(track, 0xD7, uintBytes(1));
        element(track, 0x73C5, uintBytes(1));
        element(track, 0x83, uintBytes(1));
        element(track, 0x86, text("V_MPEG4/ISO/AVC"));
        element(track, 0x63A2, avcC);
        element(track, 0xE0, video);
        element(tracks, 0xAE, track);
        element(info, 0x2AD7B1, uintBytes(1'000'000));
        element(info, 0x4489, floatBytes(120.0));
        element(info, 0x4D80, text("qor"));
        element(info, 0x5741, text("qor"));
        element(cluster, 0xE7, uintBytes(0));
        const int macroblocks = (width / 16) * (height / 16);
        for (int frame = 0; frame < 3; ++frame) {
            const Bytes slice = nal(0x65, idrSlice(frame % 2, macroblocks));
            const auto timecode = static_cast<std::uint16_t>(frame * 40);
            Bytes block = {0x81, static_cast<std::uint8_t>(timecode >> 8), static_cast<std::uint8_t>(timecode), 0x80};
            appendSized32(block, slice);
            element(cluster, 0xA3, block);
        }
        element(segment, 0x1549A966, info);
        element(segment, 0x1654AE6B, tracks);
        element(segment, 0x1F43B675, cluster);
        element(header, 0x4286, uintBytes(1));
        element(header, 0x42F7, uintBytes(1));
        element(header, 0x42F2, uintBytes(4));
        element(header, 0x42F3, uintBytes(8));
        element(header, 0x4282, text("matroska"));
        element(header, 0x4287, uintBytes(4));
        element(header, 0x4285, uintBytes(2));
        element(out, 0x1A45DFA3, header);
        element(out, 0x18538067, segment);
        return out;
    }

private:
    class Bits {
    public:
        void u(int count, std::uint64_t value) {
            for (int i = count - 1; i >= 0; --i) bit(static_cast<int>((value >> i) & 1));
        }
        void ue(std::uint64_t value) {
            const int length = std::bit_width(value + 1);
            u(length - 1, 0);
            u(length, value + 1);
        }
        void se(std::int64_t value) { ue(value <= 0 ? static_cast<std::uint64_t>(-2 * value) : 2 * value - 1); }
        Bytes trailing() {
            bit(1);
            while (fill_ != 0) bit(0);
            return bytes_;
        }

    private:
        void bit(int b) {
            if (fill_ == 0) bytes_.push_back(0);
            bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (b << (7 - fill_)));
            fill_ = (fill_ + 1) % 8;
        }
        Bytes bytes_;
        int fill_ = 0;
    };

    // Baseline profile, picture order from the frame number, 25 frames a second.
    static Bytes sequenceParameters(int width, int height) {
        Bits b;
        b.u(8, 66);
        b.u(8, 0);
        b.u(8, 52);
        b.ue(0);  // parameter set id
        b.ue(0);  // log2 of the frame number range, less 4
        b.ue(2);  // picture order count type
        b.ue(1);  // reference frames
        b.u(1, 0);
        b.ue(static_cast<std::uint64_t>(width / 16 - 1));
        b.ue(static_cast<std::uint64_t>(height / 16 - 1));
        b.u(1, 1);  // frames only
        b.u(1, 1);  // direct 8x8 inference
        b.u(1, 0);  // no cropping
        b.u(1, 1);  // timing in the usability information, nothing else
        b.u(5, 0);
        b.u(32, 1);
        b.u(32, 50);
        b.u(1, 1);
        b.u(5, 0);
        return b.trailing();
    }

    static Bytes pictureParameters() {
        Bits b;
        b.ue(0);
        b.ue(0);
        b.u(1, 0);  // CAVLC
        b.u(1, 0);
        b.ue(0);  // one slice group
        b.ue(0);
        b.ue(0);
        b.u(1, 0);
        b.u(2, 0);
        b.se(0);
        b.se(0);
        b.se(0);
        b.u(4, 0);  // deblocking control, constrained intra, redundant count absent
        return b.trailing();
    }

    static Bytes idrSlice(int idrId, int macroblocks) {
        Bits b;
        b.ue(0);  // first macroblock
        b.ue(7);  // I, every slice of the picture
        b.ue(0);
        b.u(4, 0);  // frame number
        b.ue(static_cast<std::uint64_t>(idrId));
        b.u(2, 0);  // reference marking of an IDR picture
        b.se(0);    // quantiser delta
        for (int i = 0; i < macroblocks; ++i) {
            b.ue(3);  // I_16x16, DC prediction, no coded blocks
            b.ue(0);  // chroma DC prediction
            b.se(0);
            b.u(1, 1);  // the luma DC block: no coefficients
        }
        return b.trailing();
    }

    // A NAL unit with its header byte and the start-code emulation prevention bytes.
    static Bytes nal(std::uint8_t header, const Bytes& payload) {
        Bytes out = {header};
        int zeros = 0;
        for (const std::uint8_t byte : payload) {
            if (zeros >= 2 && byte <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(byte);
            zeros = byte == 0 ? zeros + 1 : 0;
        }
        return out;
    }

    static void appendSized16(Bytes& out, const Bytes& data) {
        out.push_back(static_cast<std::uint8_t>(data.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    static void appendSized32(Bytes& out, const Bytes& data) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(data.size() >> shift));
        out.insert(out.end(), data.begin(), data.end());
    }

    // An EBML element: its id as written, an eight-byte size, the payload.
    static void element(Bytes& out, std::uint32_t id, const Bytes& payload) {
        bool started = false;
        for (int shift = 24; shift >= 0; shift -= 8) {
            const auto byte = static_cast<std::uint8_t>(id >> shift);
            started = started || byte != 0;
            if (started) out.push_back(byte);
        }
        out.push_back(0x01);
        for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(payload.size() >> shift));
        out.insert(out.end(), payload.begin(), payload.end());
    }
    static Bytes uintBytes(std::uint64_t value) {
        Bytes out;
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
        return out;
    }
    static Bytes floatBytes(double value) { return uintBytes(std::bit_cast<std::uint64_t>(value)); }
    static Bytes text(const char* value) { return Bytes(value, value + std::strlen(value)); }
};

}  // namespace qor::platform::media::testdata
