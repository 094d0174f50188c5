/*
 * Runs libjpeg for reading and writing, with one JpegCodec for each file being coded. The codec is
 * created first, then its decompression or compression record, then a source or destination is
 * attached; when reading, the header must have been read before JpegDecompressStart. The library
 * calls back into the methods here for bytes, memory, errors and progress, and these find their
 * codec through client_data. Library calls that can fail run inside JpegGuard, which turns the
 * jump made by ErrorExit into a Status. A picture of several chunks is decoded on a second thread,
 * which passes rows to the calling thread through a ring of three buffers.
 */
#include "formats/jpeg_codec.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <new>
#include <thread>

#include <jerror.h>

#include "formats/format_codes.h"
#include "formats/reader_dispatch.h"
#include "core/progress.h"
#include "store/file_stream.h"
#include "store/region_buffers.h"

namespace {

constexpr int kProgressPercent = 100;

// client_data is set before a record is created, so this already works in callbacks made during
// creation.
JpegCodec& CodecOf(j_common_ptr info) { return *static_cast<JpegCodec*>(info->client_data); }

// ---- error methods ----

[[noreturn]] void ErrorExit(j_common_ptr info)
{
    JpegCodec& codec = CodecOf(info);
    (*info->err->format_message)(info, codec.lastMessage);
    // Lands in the JpegGuard entered last on this codec, whose frame must still be live. A library
    // call that can raise an error therefore has to be made inside a guard.
    std::longjmp(codec.escape, 1);
}

// The codec's texts are never shown: warnings are only counted, as the
// library itself does, and traces are off. One warning is an error here:
// entropy-coded data that ends before the image does is a damaged or
// truncated file, which the library would fill with grey and call read.
void EmitMessage(j_common_ptr info, int level)
{
    // Negative levels are warnings; zero and above are traces.
    if (level >= 0)
        return;
    // Warnings other than the one below are only counted here, and decoding goes on.
    ++info->err->num_warnings;
    if (info->err->msg_code == JWRN_HIT_MARKER)
        ErrorExit(info);
}

// Takes the place of the library's default, which prints the message to stderr.
void OutputMessage(j_common_ptr) {}

// Ends a damaged multi-scan file that claims an endless run of scans.
void ProgressMonitor(j_common_ptr info)
{
    // The cast below is valid only for a decompression record.
    if (!info->is_decompressor)
        return;
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    // Scan 500 still passes; scan 501 leaves through ErrorExit, and the guard answers the caller's
    // failure code.
    if (d->input_scan_number > kJpegMaxScans)
        ERREXIT(info, JERR_NOT_COMPILED);
}

// ---- memory methods: counted against the codec's limit, served by the library ----

void Charge(j_common_ptr info, std::size_t bytes, int failureCase)
{
    JpegCodec& codec = CodecOf(info);
    // The min keeps the unsigned subtraction from wrapping. With 380 MiB charged, 4 MiB are left,
    // so a request for 5 MiB is refused and the count stays as it was.
    if (bytes > kJpegMemoryLimit - std::min(codec.memoryUsed, kJpegMemoryLimit))
        ERREXIT1(info, JERR_OUT_OF_MEMORY, failureCase);
    // Nothing is taken off when the library frees a pool, so the count is the sum of what was
    // asked for, not what is in use now.
    codec.memoryUsed += bytes;
}

void* AllocSmall(j_common_ptr info, int pool, std::size_t bytes)
{
    // Charge does not return when it refuses, so the library's own method is reached only for
    // requests within the limit. The other three wrappers rely on this too.
    Charge(info, bytes, kJpegMemoryCaseSmall);
    return CodecOf(info).librarySmall(info, pool, bytes);
}

void* AllocLarge(j_common_ptr info, int pool, std::size_t bytes)
{
    Charge(info, bytes, kJpegMemoryCaseLarge);
    return CodecOf(info).libraryLarge(info, pool, bytes);
}

JSAMPARRAY AllocSamples(j_common_ptr info, int pool, JDIMENSION perRow, JDIMENSION rows)
{
    // A row costs its samples and one row pointer: 100 rows of 3000 one-byte samples with 8-byte
    // pointers are charged as 300800 bytes.
    Charge(info, (std::size_t{perRow} * sizeof(JSAMPLE) + sizeof(JSAMPROW)) * rows, kJpegMemoryCaseSamples);
    return CodecOf(info).librarySamples(info, pool, perRow, rows);
}

JBLOCKARRAY AllocBlocks(j_common_ptr info, int pool, JDIMENSION perRow, JDIMENSION rows)
{
    // perRow counts blocks of 64 coefficients here, not samples.
    Charge(info, (std::size_t{perRow} * sizeof(JBLOCK) + sizeof(JBLOCKROW)) * rows, kJpegMemoryCaseBlocks);
    return CodecOf(info).libraryBlocks(info, pool, perRow, rows);
}

void InstallMemoryMethods(JpegCodec& codec, j_common_ptr info)
{
    // The memory manager exists only once the library has created the record. Installing twice on
    // one record would save our wrappers as the library's methods, and they would then call
    // themselves without end; the created flags tested by the callers prevent that.
    jpeg_memory_mgr* mem = info->mem;
    codec.librarySmall = mem->alloc_small;
    codec.libraryLarge = mem->alloc_large;
    codec.librarySamples = mem->alloc_sarray;
    codec.libraryBlocks = mem->alloc_barray;
    mem->alloc_small = AllocSmall;
    mem->alloc_large = AllocLarge;
    mem->alloc_sarray = AllocSamples;
    mem->alloc_barray = AllocBlocks;
    // Whole-image coefficient arrays are made by the library itself; this
    // bounds them, and with no backing store a larger need is an error.
    mem->max_memory_to_use = static_cast<long>(kJpegMemoryLimit);
}

// ---- source methods ----

void SourceInit(j_decompress_ptr) {}

boolean FileFill(j_decompress_ptr info)
{
    JpegCodec& codec = CodecOf(reinterpret_cast<j_common_ptr>(info));
    // Reads on from wherever the file stands, so nothing else may move the file position while the
    // codec is decoding. Without a file the count is 0, which ends the run below.
    const std::uint32_t got =
        codec.inputFile ? codec.inputFile->Read(codec.inputBuffer.data(), static_cast<std::uint32_t>(kJpegSourceChunk))
                        : 0;
    if (got == 0 || got > kJpegSourceChunk)
        ERREXIT(info, JERR_INPUT_EOF);
    codec.source.next_input_byte = codec.inputBuffer.data();
    codec.source.bytes_in_buffer = got;
    // TRUE tells the library that data is there; FALSE would make it suspend and return early to
    // its caller.
    return TRUE;
}

// Bytes in memory are all there is: asking for more is the end of the data.
boolean MemoryFill(j_decompress_ptr info)
{
    ERREXIT(info, JERR_INPUT_EOF);
    // ERREXIT does not come back; the return only completes the function's form.
    return FALSE;
}

void Skip(j_decompress_ptr info, long count)
{
    // The library's contract makes a zero or negative count a call to ignore.
    if (count <= 0)
        return;
    jpeg_source_mgr* src = info->src;
    auto n = static_cast<std::size_t>(count);
    // Skips by reading on, not by seeking. With 5000 bytes buffered and 20000 to skip, 15000
    // remain after the first pass, a refill brings 16384, and 1384 stay in the buffer. A skip past
    // the end of the data ends in the fill method's error.
    while (n > src->bytes_in_buffer) {
        n -= src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
        (*src->fill_input_buffer)(info);
    }
    src->next_input_byte += n;
    src->bytes_in_buffer -= n;
}

void SourceTerm(j_decompress_ptr) {}

// ---- destination methods ----

void FlushTo(JpegCodec& codec, j_common_ptr info, std::size_t bytes)
{
    if (bytes == 0)
        return;
    // The vector wins over the file: JpegDestinationToMemory sets it, and JpegDestinationToFile
    // clears it.
    if (codec.outputBytes) {
        codec.outputBytes->insert(codec.outputBytes->end(), codec.outputBuffer.data(),
                                  codec.outputBuffer.data() + bytes);
        return;
    }
    // A missing file counts as a failed write, as does a short one.
    if (!codec.outputFile ||
        codec.outputFile->Write(codec.outputBuffer.data(), static_cast<std::uint32_t>(bytes)) != bytes)
        ERREXIT(info, JERR_FILE_WRITE);
}

void DestinationInit(j_compress_ptr info)
{
    // Called by the library before the first byte, and by the two methods below to make the buffer
    // empty again after a flush.
    JpegCodec& codec = CodecOf(reinterpret_cast<j_common_ptr>(info));
    codec.destination.next_output_byte = codec.outputBuffer.data();
    codec.destination.free_in_buffer = codec.outputBuffer.size();
}

boolean DestinationEmpty(j_compress_ptr info)
{
    JpegCodec& codec = CodecOf(reinterpret_cast<j_common_ptr>(info));
    // The library asks only when the buffer is full, and then for all of it.
    FlushTo(codec, reinterpret_cast<j_common_ptr>(info), codec.outputBuffer.size());
    // The pointer and the free count must be reset before returning TRUE, or the library would
    // write past the end of the buffer.
    DestinationInit(info);
    return TRUE;
}

void DestinationTerm(j_compress_ptr info)
{
    JpegCodec& codec = CodecOf(reinterpret_cast<j_common_ptr>(info));
    // Only the filled part goes out: of 4096 bytes with 1096 still free, 3000 are written. If the
    // buffer is empty, FlushTo does nothing.
    FlushTo(codec, reinterpret_cast<j_common_ptr>(info),
            codec.outputBuffer.size() - codec.destination.free_in_buffer);
    DestinationInit(info);
}

}  // namespace

JpegCodec* JpegCodecCreate()
{
    auto* codec = new (std::nothrow) JpegCodec;
    if (!codec)
        return nullptr;
    // This fills in the whole method table, so our own methods have to be set after it.
    jpeg_std_error(&codec->errors);
    codec->errors.error_exit = ErrorExit;
    codec->errors.emit_message = EmitMessage;
    codec->errors.output_message = OutputMessage;
    codec->errors.trace_level = 0;
    codec->progress.progress_monitor = ProgressMonitor;
    return codec;
}

void JpegCodecRelease(JpegCodec* codec)
{
    if (!codec)
        return;
    // Destroying never raises an error: it only frees the pools.
    if (codec->decompressing)
        jpeg_destroy_decompress(&codec->decompress);
    // The two records are tested apart because one codec can hold both. Each flag is set only
    // after its creation came back, so a record that was not created is left alone.
    if (codec->compressing)
        jpeg_destroy_compress(&codec->compress);
    delete codec;
}

Status JpegDecompressCreate(JpegCodec& codec, Status failure)
{
    // A second call keeps the existing record, its settings and the installed memory methods.
    if (codec.decompressing)
        return kStatusOk;
    // Creation can already raise an error, and ErrorExit needs both fields to find the codec. They
    // are also the two fields that creation keeps when it clears the record.
    codec.decompress.err = &codec.errors;
    codec.decompress.client_data = &codec;
    return JpegGuard(codec, failure, [&] {
        jpeg_create_decompress(&codec.decompress);
        // Set at once, so that JpegCodecRelease destroys the record whatever fails later.
        codec.decompressing = true;
        // Set after creation, which would have cleared it.
        codec.decompress.progress = &codec.progress;
        InstallMemoryMethods(codec, reinterpret_cast<j_common_ptr>(&codec.decompress));
        return kStatusOk;
    });
}

Status JpegCompressCreate(JpegCodec& codec, Status failure)
{
    if (codec.compressing)
        return kStatusOk;
    codec.compress.err = &codec.errors;
    codec.compress.client_data = &codec;
    // The same order as for decompression, but with no progress record: ProgressMonitor has
    // nothing to do for a compressor.
    return JpegGuard(codec, failure, [&] {
        jpeg_create_compress(&codec.compress);
        codec.compressing = true;
        InstallMemoryMethods(codec, reinterpret_cast<j_common_ptr>(&codec.compress));
        return kStatusOk;
    });
}

void JpegSourceFromFile(JpegCodec& codec, CFileStream* file)
{
    // The stream stays the caller's: it is neither closed nor released here, and it must outlive
    // the decoding.
    codec.inputFile = file;
    codec.inputBuffer.resize(kJpegSourceChunk);
    // The empty record leaves no bytes in the buffer, so the library's first need for data calls
    // FileFill.
    codec.source = jpeg_source_mgr{};
    codec.source.init_source = SourceInit;
    codec.source.fill_input_buffer = FileFill;
    codec.source.skip_input_data = Skip;
    codec.source.resync_to_restart = jpeg_resync_to_restart;
    codec.source.term_source = SourceTerm;
    // The decompression record must exist by now, as creating it later would clear this pointer.
    codec.decompress.src = &codec.source;
}

void JpegSourceFromMemory(JpegCodec& codec)
{
    codec.inputFile = nullptr;
    codec.source = jpeg_source_mgr{};
    codec.source.init_source = SourceInit;
    codec.source.fill_input_buffer = MemoryFill;
    codec.source.skip_input_data = Skip;
    codec.source.resync_to_restart = jpeg_resync_to_restart;
    codec.source.term_source = SourceTerm;
    // Points straight into inputBytes, so the vector must be filled before this call and not
    // resized until decoding is over.
    codec.source.next_input_byte = codec.inputBytes.data();
    codec.source.bytes_in_buffer = codec.inputBytes.size();
    codec.decompress.src = &codec.source;
}

void JpegDestinationToFile(JpegCodec& codec, CFileStream* file)
{
    codec.outputFile = file;
    // Cleared so that FlushTo does not go on appending to the vector of an earlier run.
    codec.outputBytes = nullptr;
    codec.outputBuffer.resize(kJpegOutputChunk);
    codec.destination = jpeg_destination_mgr{};
    codec.destination.init_destination = DestinationInit;
    codec.destination.empty_output_buffer = DestinationEmpty;
    codec.destination.term_destination = DestinationTerm;
    codec.compress.dest = &codec.destination;
}

void JpegDestinationToMemory(JpegCodec& codec, std::vector<std::uint8_t>* bytes)
{
    JpegDestinationToFile(codec, nullptr);
    // Set after the call above, which clears it. New bytes go after what the vector already holds.
    codec.outputBytes = bytes;
}

Status JpegDecompressStart(JpegCodec& codec, Status failure)
{
    jpeg_decompress_struct& d = codec.decompress;
    // The library converts YCbCr to RGB and YCCK to CMYK, but not inks to RGB, so four-component
    // files come out as CMYK rows.
    switch (d.jpeg_color_space) {
    case JCS_GRAYSCALE:
        d.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        d.out_color_space = JCS_RGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        d.out_color_space = JCS_CMYK;
        break;
    default:
        return kStatusUnsupported;
    }
    // The file's component count has to match the rows asked for, 1, 3 or 4, since callers work
    // out their row sizes from it.
    const int components = d.out_color_space == JCS_GRAYSCALE ? 1 : d.out_color_space == JCS_CMYK ? 4 : 3;
    if (d.num_components != components)
        return kStatusUnsupported;
    return JpegGuard(codec, failure, [&] {
        if (!jpeg_start_decompress(&d))
            return failure;
        return kStatusOk;
    });
}

namespace {

// Decodes count rows into the rows pointed at, turned as the store holds them.
Status DecodeRows(JpegCodec& codec, JSAMPROW* rows, JDIMENSION count, std::size_t rowBytes, Status failure)
{
    jpeg_decompress_struct& d = codec.decompress;
    const Status read = JpegGuard(codec, failure, [&] {
        JDIMENSION got = 0;
        // One call may give fewer rows than were asked for, so the loop goes on until the chunk is
        // full. No rows at all counts as a failure, because it would otherwise loop for ever.
        while (got < count) {
            const JDIMENSION n = jpeg_read_scanlines(&d, rows + got, count - got);
            if (n == 0)
                return failure;
            got += n;
        }
        return kStatusOk;
    });
    // Files with the Adobe marker (what other programs write) keep their
    // inks inverted, 0 for full ink; the store holds the amount of ink.
    if (read == kStatusOk && d.out_color_space == JCS_CMYK && d.saw_Adobe_marker)
        for (JDIMENSION r = 0; r < count; ++r)
            for (std::size_t i = 0; i < rowBytes; ++i)
                rows[r][i] = static_cast<std::uint8_t>(255 - rows[r][i]);
    return read;
}

// Buffers the decoder and the store pass between them: the codec fills one
// while the store takes another, and a put slowed by fresh memory does not
// hold up the decoder at once.
constexpr int kDecodeBuffers = 3;

}  // namespace

Status JpegDecodeIntoStore(JpegCodec& codec, FormatContext* context, Status failure)
{
    jpeg_decompress_struct& d = codec.decompress;
    TmmRegionDesc* region = FormatReadRegion();
    const std::size_t rowBytes = std::size_t{d.output_width} * static_cast<std::size_t>(d.output_components);
    const ImageBuffer& g = context->components[context->component];
    // The codec's output must match the component described when the header was read. A different
    // width, height or row size would put rows in the wrong place in the store.
    if (!region || !region->data || rowBytes == 0 || d.output_width != g.width || d.output_height != g.height ||
        rowBytes != g.bytesPerRow)
        return failure;
    // With a region of 100000 bytes and rows of 3000, a chunk is 33 rows. A picture 100 rows high
    // then takes (100 + 32) / 33 = 4 chunks, and rowsOf(3) gives the last one its single row.
    const std::size_t chunk = std::min<std::size_t>(region->size / rowBytes, d.output_height);
    if (chunk == 0)
        return failure;
    const std::uint32_t height = d.output_height;
    const std::uint32_t chunks = static_cast<std::uint32_t>((height + chunk - 1) / chunk);
    const auto rowsOf = [&](std::uint32_t i) {
        return static_cast<JDIMENSION>(std::min<std::size_t>(chunk, height - i * chunk));
    };

    // The store's part of each chunk: put, progress, cancel. Answers
    // kStatusOk to go on.
    const auto store = [&](std::uint8_t* data, std::uint32_t i) {
        const std::uint32_t top = static_cast<std::uint32_t>(i * chunk), rows = rowsOf(i);
        // Negative codes from the store pass through unchanged; other codes that are not kStatusOk
        // become the caller's failure code.
        if (const Status stored = FormatPutRows(context, data, top, rows); stored != kStatusOk)
            return stored < 0 ? stored : failure;
        // Holds the row after the last one stored, also when the cancel below ends the read.
        context->firstRow = static_cast<std::int16_t>(top + rows);
        if (ProgressUpdate(kProgressStepTest, static_cast<int>(std::uint64_t{top + rows} * kProgressPercent /
                                                               height)) == kProgressCancelled)
            return kStatusCancelled;
        return kStatusOk;
    };
    // Set only once no decoder runs: the codec's guard reads it.
    const auto ended = [&](Status status) {
        codec.cancelled = status == kStatusCancelled;
        return status;
    };

    // The rows of buffer b start at rowPointers[b * chunk].
    const std::size_t chunkBytes = chunk * rowBytes;
    // Buffer 0 is the region's own memory; the others are allocated only when there is more than
    // one chunk.
    std::uint8_t* buffers[kDecodeBuffers] = {region->data};
    const auto pointRows = [&](int count) {
        // Must be done before the decoder thread starts: the resize may move the vector, and that
        // thread reads the pointers without the lock.
        codec.rowPointers.resize(chunk * static_cast<std::size_t>(count));
        for (int b = 0; b < count; ++b)
            for (std::size_t r = 0; r < chunk; ++r)
                codec.rowPointers[static_cast<std::size_t>(b) * chunk + r] = buffers[b] + r * rowBytes;
    };

    // With a single chunk there is nothing to overlap, so no thread and no further buffers are
    // made.
    if (chunks == 1) {
        pointRows(1);
        if (const Status read = DecodeRows(codec, codec.rowPointers.data(), rowsOf(0), rowBytes, failure);
            read != kStatusOk)
            return read;
        return ended(store(region->data, 0));
    }

    // A larger image decodes on a thread of its own, up to two chunks
    // ahead, while this thread (the store's) puts the chunks before: reading
    // costs about the decoding alone. The decoder touches only the codec and
    // its buffers; everything of the store, progress and cancel stays here.
    std::unique_ptr<std::uint8_t[]> more;
    // Allocated before the thread exists, so this return has nothing to join.
    try {
        more = std::make_unique_for_overwrite<std::uint8_t[]>(chunkBytes * (kDecodeBuffers - 1));
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
    for (int b = 1; b < kDecodeBuffers; ++b)
        buffers[b] = more.get() + static_cast<std::size_t>(b - 1) * chunkBytes;
    pointRows(kDecodeBuffers);

    std::mutex lock;
    std::condition_variable changed;
    std::uint32_t decoded = 0, stored = 0;  // chunks each side has finished
    Status decodeStatus = kStatusOk;
    bool stop = false;
    bool touched = false;  // the buffers after the region's own, by this thread
    // The error guard is entered inside DecodeRows, on the decoder's own thread, so a codec error
    // jumps within that thread's stack.
    const auto decode = [&] {
        for (std::uint32_t i = 0; i < chunks; ++i) {
            {
                std::unique_lock<std::mutex> hold(lock);
                // Chunk i uses buffer i % 3, which is free once chunk i - 3 is stored. With
                // nothing stored, chunks 0 to 2 may be decoded, while chunk 3 waits for chunk 0 to
                // leave buffer 0. Chunks after the first also wait for touched, or the memset
                // below would wipe decoded rows.
                changed.wait(hold, [&] { return stop || (i < stored + kDecodeBuffers && (i == 0 || touched)); });
                if (stop)
                    return;
            }
            // Runs without the lock: the buffer is the decoder's alone until decoded counts its
            // chunk.
            const Status read = DecodeRows(codec, codec.rowPointers.data() + (i % kDecodeBuffers) * chunk,
                                           rowsOf(i), rowBytes, failure);
            std::lock_guard<std::mutex> hold(lock);
            // On failure decoded keeps its value, so the storing side can still tell which chunks
            // are whole.
            if (read != kStatusOk) {
                decodeStatus = read;
                stop = true;
            } else {
                decoded = i + 1;
            }
            changed.notify_all();
            if (stop)
                return;
        }
    };
    std::thread decoder;
    try {
        decoder = std::thread(decode);
    } catch (const std::system_error&) {
        return kStatusNoMemory;  // no thread to be had: the system is out of resources
    }
    // The other buffers are memory new to the process: touched here while
    // the decoder fills the first, their pages are not faulted in on the
    // decoder's time.
    std::memset(more.get(), 0, chunkBytes * (kDecodeBuffers - 1));
    {
        std::lock_guard<std::mutex> hold(lock);
        touched = true;
        changed.notify_all();
    }
    Status status = kStatusOk;
    for (std::uint32_t i = 0; i < chunks && status == kStatusOk; ++i) {
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return decoded > i || stop; });
            // Chunks finished before a decoder failure are still stored; the decoder's status is
            // taken only on reaching the chunk that did not arrive.
            if (decoded <= i) {
                status = decodeStatus;
                break;
            }
        }
        // Also runs without the lock. The decoder cannot reuse this buffer before stored is raised
        // below.
        status = store(buffers[i % kDecodeBuffers], i);
        std::lock_guard<std::mutex> hold(lock);
        stored = i + 1;
        // Wakes a decoder waiting for a free buffer, so that the join below can finish.
        if (status != kStatusOk)
            stop = true;
        changed.notify_all();
    }
    // Joined on each way out of the loop, because the thread uses the locals here by reference and
    // the codec belongs to it until it ends.
    decoder.join();
    return ended(status);
}

Status JpegDecodeIntoMemory(JpegCodec& codec, std::uint8_t* out, std::size_t rowBytes, Status failure)
{
    jpeg_decompress_struct& d = codec.decompress;
    // Rows may be wider than the decoded data, but not narrower. Unlike DecodeRows, this does not
    // turn inverted inks round.
    if (rowBytes < std::size_t{d.output_width} * static_cast<std::size_t>(d.output_components))
        return failure;
    codec.rowPointers.resize(1);
    return JpegGuard(codec, failure, [&] {
        // The library advances output_scanline with each row it gives, so it serves as both the
        // loop counter and the row index.
        while (d.output_scanline < d.output_height) {
            codec.rowPointers[0] = out + std::size_t{d.output_scanline} * rowBytes;
            if (jpeg_read_scanlines(&d, codec.rowPointers.data(), 1) != 1)
                return failure;
        }
        return kStatusOk;
    });
}

Status JpegCompressStart(JpegCodec& codec, std::uint32_t width, std::uint32_t height, int components, int quality,
                         std::uint16_t dpiX, std::uint16_t dpiY, Status failure, bool jfif, bool subsampleChroma)
{
    jpeg_compress_struct& c = codec.compress;
    if (components != 1 && components != 3)
        return failure;
    return JpegGuard(codec, failure, [&] {
        c.image_width = width;
        c.image_height = height;
        c.input_components = components;
        c.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
        // The defaults depend on in_color_space, so that is set before, and the settings below
        // come after, where the defaults cannot overwrite them.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, quality, TRUE);
        // Keeps the standard Huffman tables. Optimised ones need a pass of their own, for which
        // the library holds the coefficients of the whole image in memory.
        c.optimize_coding = FALSE;
        c.arith_code = FALSE;
        c.data_precision = 8;
        c.density_unit = 1;  // dots per inch
        c.X_density = dpiX;
        c.Y_density = dpiY;
        c.write_JFIF_header = jfif ? TRUE : FALSE;
        // The defaults sample brightness 2 x 2 against 1 x 1 for the two chroma components.
        // Lowering brightness to 1 x 1 makes all three equal, so no chroma is dropped.
        if (components == 3 && !subsampleChroma)
            c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
        // Writes through the destination at once, so it must be attached before this function is
        // called.
        jpeg_start_compress(&c, TRUE);
        return kStatusOk;
    });
}

Status JpegCompressRows(JpegCodec& codec, const std::uint8_t* rows, int count, std::size_t rowBytes, Status failure)
{
    jpeg_compress_struct& c = codec.compress;
    if (count <= 0)
        return kStatusOk;
    // The library would only warn about surplus rows and drop them. With 96 of 100 rows written, a
    // call with 5 more is refused whole.
    if (c.next_scanline + static_cast<JDIMENSION>(count) > c.image_height)
        return failure;
    codec.rowPointers.resize(static_cast<std::size_t>(count));
    // The const is cast away only because the library's row type lacks it; the compressor just
    // reads these rows.
    for (int r = 0; r < count; ++r)
        codec.rowPointers[static_cast<std::size_t>(r)] = const_cast<JSAMPROW>(rows + std::size_t(r) * rowBytes);
    return JpegGuard(codec, failure, [&] {
        JDIMENSION done = 0;
        while (done < static_cast<JDIMENSION>(count)) {
            const JDIMENSION n =
                jpeg_write_scanlines(&c, codec.rowPointers.data() + done, static_cast<JDIMENSION>(count) - done);
            if (n == 0)
                return failure;
            done += n;
        }
        return kStatusOk;
    });
}

Status JpegCompressFinish(JpegCodec& codec, Status failure)
{
    jpeg_compress_struct& c = codec.compress;
    // Finishing early would raise a library error, so missing rows are answered here without
    // entering the codec.
    if (c.next_scanline != c.image_height)
        return failure;
    return JpegGuard(codec, failure, [&] {
        jpeg_finish_compress(&c);
        return kStatusOk;
    });
}

int JpegQualityFromFlags(std::uint32_t flags)
{
    // Flags of 0x004B0000 give quality 75. The seven bits can hold up to 127, so larger values are
    // cut to 100, and 0 stands for no choice made.
    const int q = static_cast<int>((flags >> kJpegQualityShift) & kJpegQualityMask);
    if (q == 0)
        return kJpegDefaultQuality;
    return std::min(q, 100);
}
