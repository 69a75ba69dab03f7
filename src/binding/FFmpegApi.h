// Process-wide function variables for every codec-library entry point the
// project calls, one list per library. They are filled once by the loader
// (CodecLibraries.h) and read without locks afterwards.
//
// Call them as ff::name(...). Nothing in the project calls a library function
// directly: no target links the codec libraries, so a direct call fails to
// link. To use another entry point, add its name to the library's list below.
#pragma once

#include "binding/FFmpegHeaders.h"

// The lists are packed by hand: clang-format does not lay them out stably.
// clang-format off
#define VX_AVCODEC_ENTRIES(X)                                                            \
  X(avcodec_version) X(avcodec_configuration) X(avcodec_find_encoder)                      \
  X(avcodec_find_decoder) X(avcodec_find_encoder_by_name) X(avcodec_find_decoder_by_name)  \
  X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_get_class)                   \
  X(avcodec_parameters_alloc) X(avcodec_parameters_free) X(avcodec_parameters_copy)        \
  X(avcodec_parameters_to_context) X(avcodec_parameters_from_context) X(avcodec_open2)     \
  X(avcodec_close) X(avcodec_send_packet) X(avcodec_receive_frame) X(avcodec_send_frame)   \
  X(avcodec_receive_packet) X(avcodec_flush_buffers) X(avcodec_decode_subtitle2)           \
  X(avcodec_encode_subtitle) X(avsubtitle_free) X(avcodec_descriptor_get)                  \
  X(avcodec_descriptor_get_by_name) X(avcodec_find_best_pix_fmt_of_list) X(avcodec_get_name) X(avcodec_string)                  \
  X(avcodec_get_type) X(av_codec_iterate) X(av_codec_is_encoder) X(av_codec_is_decoder)    \
  X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(av_packet_ref)                 \
  X(av_packet_move_ref) X(av_packet_rescale_ts) X(av_packet_get_side_data)                 \
  X(av_new_packet) X(av_get_bits_per_sample) X(av_get_exact_bits_per_sample)               \
  X(av_get_audio_frame_duration2) X(avcodec_default_get_buffer2)

// Entries of libavformat, including the avio_ calls that avio.h declares. Each X(name) is expanded
// by whatever macro the list is given. With VX_DECLARE_ENTRY below it becomes one variable, so
// every name here must be a function the included headers declare, or this header stops compiling.
// Each entry belongs in the list of the library that exports it.
#define VX_AVFORMAT_ENTRIES(X)                                                           \
  X(avformat_version) X(avformat_alloc_context) X(avformat_free_context)                   \
  X(avformat_alloc_output_context2) X(avformat_open_input) X(avformat_close_input)         \
  X(avformat_find_stream_info) X(avformat_new_stream) X(avformat_write_header)             \
  X(av_write_trailer) X(av_interleaved_write_frame) X(av_write_frame) X(av_read_frame)     \
  X(av_seek_frame) X(avformat_seek_file) X(av_find_input_format) X(av_guess_format)        \
  X(av_guess_codec) X(av_dump_format) X(av_filename_number_test) X(avio_open)              \
  X(avio_open2) X(avio_closep) X(avio_size) X(avio_seek) X(avio_flush) X(av_sdp_create)    \
  X(av_find_best_stream) X(av_guess_frame_rate) X(av_guess_sample_aspect_ratio)            \
  X(av_codec_get_id) X(av_codec_get_tag) X(avformat_get_class) X(av_muxer_iterate)         \
  X(av_demuxer_iterate) X(avformat_query_codec) X(av_pkt_dump_log2)                        \
  X(avformat_match_stream_specifier) X(av_stream_get_side_data) X(av_stream_new_side_data)  \
  X(avformat_index_get_entries_count) X(avformat_index_get_entry_from_timestamp)

// Entries of libavutil. Variadic functions such as av_log keep their ellipsis in the pointer type,
// so ff::av_log takes the same arguments as the function itself; av_vlog is the form that takes a
// va_list. Macros from these headers, such as AVERROR, are not functions and need no entry. A name
// listed twice, here or in another list, declares the same variable twice in namespace ff and
// fails to compile.
#define VX_AVUTIL_ENTRIES(X)                                                             \
  X(avutil_version) X(av_version_info) X(av_log_set_callback) X(av_log_default_callback)   \
  X(av_log_get_level) X(av_log_set_level) X(av_log) X(av_vlog) X(av_log_format_line2)      \
  X(av_default_item_name) X(av_strerror) X(av_strlcpy) X(av_strstart) X(av_strdup)         \
  X(av_malloc) X(av_mallocz) X(av_realloc) X(av_free) X(av_freep) X(av_fast_malloc)        \
  X(av_reduce) X(av_gcd) X(av_d2q) X(av_rescale_q) X(av_rescale_q_rnd) X(av_rescale)      \
  X(av_rescale_rnd) X(av_compare_ts) X(av_gettime) X(av_gettime_relative) X(av_usleep)     \
  X(av_dict_set) X(av_dict_set_int) X(av_dict_get) X(av_dict_free) X(av_dict_copy)         \
  X(av_dict_count) X(av_opt_set) X(av_opt_set_int) X(av_opt_get) X(av_opt_get_int) X(av_opt_set_bin)         \
  X(av_opt_find) X(av_opt_next) X(av_opt_set_defaults) X(av_opt_set_dict)                  \
  X(av_parse_video_size) X(av_parse_video_rate) X(av_parse_time) X(av_parse_color)         \
  X(av_get_pix_fmt) X(av_get_pix_fmt_name) X(av_get_pix_fmt_string) X(av_pix_fmt_desc_get) X(av_pix_fmt_desc_next)  \
  X(av_pix_fmt_desc_get_id) X(av_get_sample_fmt) X(av_get_sample_fmt_name) \
  X(av_get_bytes_per_sample) X(av_sample_fmt_is_planar) X(av_get_packed_sample_fmt)        \
  X(av_samples_get_buffer_size) X(av_samples_alloc) X(av_samples_set_silence)              \
  X(av_samples_copy) X(av_channel_layout_default) X(av_channel_layout_uninit)              \
  X(av_channel_layout_copy) X(av_channel_layout_compare) X(av_channel_layout_describe)     \
  X(av_channel_layout_check) X(av_frame_alloc) X(av_frame_free) X(av_frame_unref)          \
  X(av_frame_ref) X(av_frame_move_ref) X(av_frame_get_buffer) X(av_frame_make_writable)    \
  X(av_frame_copy) X(av_frame_copy_props) X(av_frame_get_side_data) X(av_image_alloc)      \
  X(av_image_fill_arrays) X(av_image_get_buffer_size) X(av_image_copy)                     \
  X(av_image_copy_plane) X(av_image_fill_linesizes) X(av_get_picture_type_char)            \
  X(av_get_media_type_string) X(av_fifo_alloc2) X(av_fifo_write) X(av_fifo_read)           \
  X(av_fifo_peek) X(av_fifo_drain2) X(av_fifo_can_read) X(av_fifo_reset2)                  \
  X(av_fifo_freep2) X(av_fifo_grow2) X(av_get_time_base_q) X(av_frame_is_writable)       \
  X(av_buffer_ref) X(av_buffer_unref) X(av_image_get_linesize) X(av_display_rotation_set)    \
  X(av_display_matrix_flip) X(av_color_primaries_from_name) X(av_color_transfer_from_name)  \
  X(av_color_space_from_name) X(av_color_transfer_name)

// Entries of libswscale. Names must match the global declarations exactly, mixed case included
// (sws_getContext), because each one is written as ::name in the declaration below.
#define VX_SWSCALE_ENTRIES(X)                                                            \
  X(swscale_version) X(sws_getContext) X(sws_getCachedContext) X(sws_freeContext)          \
  X(sws_scale) X(sws_alloc_context) X(sws_init_context) X(sws_get_class)                   \
  X(sws_isSupportedInput) X(sws_isSupportedOutput)

// Entries of libswresample: allocation, set-up, conversion and delay queries for a resampling
// context. SwrContextFree in FFmpegPtr.h calls ff::swr_free from this list.
#define VX_SWRESAMPLE_ENTRIES(X)                                                         \
  X(swresample_version) X(swr_alloc) X(swr_alloc_set_opts2) X(swr_init)                   \
  X(swr_is_initialized) X(swr_free) X(swr_convert) X(swr_set_compensation)                 \
  X(swr_get_delay) X(swr_get_out_samples)

#define VX_AVFILTER_ENTRIES(X) \
  X(avfilter_version) \
  X(avfilter_get_by_name) X(avfilter_graph_alloc) X(avfilter_graph_free) X(avfilter_graph_create_filter) \
  X(avfilter_graph_parse_ptr) X(avfilter_graph_config) X(avfilter_inout_alloc) X(avfilter_inout_free) \
  X(av_buffersrc_add_frame_flags) X(av_buffersink_get_frame) X(av_buffersink_get_time_base) \
  X(av_buffersink_set_frame_size)
// clang-format on

namespace ff {

// One variable per name. decltype(&::name) takes the exact pointer type from the global C
// declaration, so arguments are checked as they would be for a direct call, and the :: sends the
// lookup to the global function. Being inline, every file that includes the header shares a single
// definition, so whatever the loader stores is seen everywhere. Each variable starts null: calling
// one before it is filled dereferences null, which is why LogHookError checks ff::av_log first.
#define VX_DECLARE_ENTRY(name) inline decltype(&::name) name = nullptr;
// Expands every list in turn, one declaration per name. The #undef afterwards keeps the helper
// macro from reaching the files that include this header.
VX_AVCODEC_ENTRIES(VX_DECLARE_ENTRY)
VX_AVFORMAT_ENTRIES(VX_DECLARE_ENTRY)
VX_AVUTIL_ENTRIES(VX_DECLARE_ENTRY)
VX_SWSCALE_ENTRIES(VX_DECLARE_ENTRY)
VX_SWRESAMPLE_ENTRIES(VX_DECLARE_ENTRY)
VX_AVFILTER_ENTRIES(VX_DECLARE_ENTRY)
#undef VX_DECLARE_ENTRY

}  // namespace ff
