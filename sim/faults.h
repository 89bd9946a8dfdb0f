// Fault switches of the simulator, set by --fault and `fault` control lines.
#pragma once

#include <cstdint>
#include <string>

namespace ostrelsim {

struct Faults {
    // Link faults (every connection).
    bool refuse = false;          // close new connections at once
    bool refuseNext = false;      // close the next new connection at once (one-shot)
    bool unlisten = false;        // no listening socket: the system refuses new connects
    uint64_t closeAfter = 0;      // close each new connection after that many bytes sent (0 = off)
    bool stall = false;           // send nothing at all
    uint64_t slow = 0;            // bytes per second (0 = off)
    bool split = false;           // replies and HTTP headers one byte per write
    uint64_t garbageAlways = 0;   // that many random bytes on each new connection and before every reply (0 = off)

    // One-shot faults of the next packet reply.
    uint64_t garbage = 0;         // garbage bytes before the next reply
    bool badcheckNext = false;    // corrupt the check of the next reply
    bool oversizeNext = false;    // next reply announces a length beyond the readers' limits
    uint32_t oversizeLength = 70000;
    bool stallBodyNext = false;   // next reply (or stream): header only, then silence
    uint32_t shortNext = 0;       // a well-formed reply of this total length (8-11) goes before the next one (0 = off)

    // Stream faults (HTTP audio).
    bool httpMidframe = false;     // body starts in the middle of a frame
    bool httpSplitHeader = false;  // header written in small pieces with pauses
    std::string httpCtype;         // content type used instead of the codec's ("" = off)
    bool httpNoHeader = false;     // raw body without a header
    uint64_t httpCloseAfter = 0;   // close the stream after that many body bytes (0 = off)
    bool http404 = false;          // answer every stream request with 404

    // Listing order: folders before files (each part by name) instead of
    // all entries by name.
    bool listDirsFirst = false;
    // File transfers.
    uint64_t fileRate = 0;         // GetFile bytes go out at this many bytes/s (0 = as fast as the link)
    std::string ignoreGet;         // GetFile of exactly this path gets no reply ("" = off)

    // Applies `name [value]`; false with a reason for unknown names or values.
    bool Apply(const std::string& name, const std::string& value, std::string* why);
};

}  // namespace ostrelsim
