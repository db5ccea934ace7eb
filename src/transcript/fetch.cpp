/*
 * Turns a video link into a transcript through three dependent HTTP requests: the watch page
 * yields a key, the key opens the player record, and the record names the caption document. One
 * cookie jar and one origin setting run through the whole chain, and the first failing step ends
 * it with its own message. The requests share one sender, which takes its failure rules from a
 * small table per request. Reading a body is kept apart from fetching it, so the readers for the
 * player record and the caption document work on plain text without a network.
 */
#include "transcript/fetch.hpp"

#include <nlohmann/json.hpp>

#include "base/endpoints.hpp"
#include "base/net.hpp"
#include "base/json_read.hpp"
#include "base/text.hpp"
#include "config/language.hpp"
#include "config/msg.hpp"
#include "transcript/caption_formats.hpp"
#include "transcript/chapters.hpp"
#include "transcript/clean_text.hpp"
#include "transcript/json_members.hpp"
#include "transcript/json_reader.hpp"
#include "transcript/video_id.hpp"

namespace korvanel::transcript {

namespace {

using failure::Failure;
using nlohmann::json;

constexpr const char* kBrowserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/126.0.0.0 Safari/537.36";
// Sent both as the player request's header and inside its JSON body. The version in it is written
// again as clientVersion in player_body, so the two change together.
constexpr const char* kAndroidAgent = "com.google.android.youtube/20.10.38 (Linux; U; Android 11) gzip";
constexpr const char* kAcceptLanguage = "en-US,en;q=0.9";
// Ends with the opening quote of the value, so the text str_after returns starts at the key's
// first character.
constexpr std::string_view kKeyMarker = "\"INNERTUBE_API_KEY\":\"";

std::string keyed(const char* key) { return i18n::msg(key).text(); }

Failure permanent(const char* key) { return Failure::permanent_of(keyed(key)); }

// How one request of the fetch reports its failures. Each request has its own
// rule for which statuses fail.
struct Step {
  const char* request_context;  // the request could not be completed
  const char* status_context;   // a failing status
  const char* status_detail;
  const char* read_context;     // the body could not be read
  // Asked for complete responses and for those whose body broke off, so both are judged by the
  // same rule.
  bool (*status_fails)(long);
};

bool outside_2xx(long s) { return s < 200 || s > 299; }
// Looser than outside_2xx: a final status of 304 fails the watch page, but lets a player or
// caption response through to its reader, which then judges the body.
bool client_or_server_error(long s) { return s >= 400 && s <= 599; }

const Step kWatchStep{"err.transcript.watch_page_fetch", "err.transcript.watch_page",
                      "err.transcript.page_refused", "err.transcript.watch_page_read", outside_2xx};
const Step kPlayerStep{"err.transcript.player_request", "err.transcript.player_api",
                       "err.transcript.player_refused", "err.transcript.player_unparsable",
                       client_or_server_error};
const Step kCaptionStep{"err.transcript.caption_fetch_failed", "err.transcript.caption_fetch",
                        "err.transcript.caption_refused", "err.transcript.caption_read",
                        client_or_server_error};

Failure status_failure(const Step& step, long status) {
  return Failure::from_status(keyed(step.status_context), status, keyed(step.status_detail));
}

// Sends one request and gives its raw body. The status is judged before the
// body: a response whose body breaks off fails on its status when that fails.
Result<std::string, Failure> run(const net::Request& request, net::CookieJar& jar, const Step& step) {
  auto r = net::send(request, &jar);
  if (!r) {
    const net::Error& e = r.error();
    // Without a status there was no response to judge, so the failure is reported as the request's
    // own, under request_context.
    if (!e.status) return err(Failure::from_transport(keyed(step.request_context), e));
    if (step.status_fails(*e.status)) return err(status_failure(step, *e.status));
    // The status was acceptable but the body did not arrive whole, so the error is reported under
    // read_context.
    return err(Failure::from_transport(keyed(step.read_context), e));
  }
  if (step.status_fails(r->status)) return err(status_failure(step, r->status));
  return std::move(r->body);
}

// Follows two member names and gives null as soon as one is missing. The result points into v, so
// it is valid only while v lives unchanged.
const json* path(const json& v, const char* a, const char* b) {
  const json* first = member(v, a);
  return first ? member(*first, b) : nullptr;
}

// "lengthSeconds" is a decimal number written as a string: an optional "+"
// then digits only. Anything else gives 0.
uint64_t length_seconds(const json* v) {
  const auto s = text_at(v);
  // A value above UINT64_MAX also ends as 0, so 0 means an unknown length as well as a written
  // zero.
  return s ? parse_unsigned(*s, UINT64_MAX).value_or(0) : 0;
}

bool is_asr(const json& track) {
  const json* kind = member(track, "kind");
  // The type test must come first, because get_ref throws when the value is not a string.
  return kind && kind->is_string() && kind->get_ref<const std::string&>() == "asr";
}

// The language code up to the first "-" or "_", lower-cased.
std::string base_language(const json& track) {
  const std::string code = text_at(member(track, "languageCode")).value_or("");
  // "en-US" and "en_GB" both give "en". Without a separator the search gives npos and substr keeps
  // the whole code. A track with no code gives an empty text, which equals that of another track
  // without one.
  return text::to_lower(std::string_view(code).substr(0, code.find_first_of("-_")));
}

std::string player_body(std::string_view id) {
  json body = {{"context",
                {{"client",
                  {{"androidSdkVersion", 30},
                   {"clientName", "ANDROID"},
                   {"clientVersion", "20.10.38"},
                   {"hl", "en"},
                   {"userAgent", kAndroidAgent}}}}},
               {"videoId", std::string(id)}};
  return body.dump();  // keys in ascending order at every level
}

// The caption document's address as the track gives it. Where tests point
// the site elsewhere, an address on the site's web host follows.
std::string caption_address(const std::string& base_url, const std::string& origin_override) {
  if (origin_override.empty()) return base_url;
  const std::string site = "https://" + std::string(kVideoWebHost);
  // The character after the host is checked too, so a longer host name that merely begins with
  // this one keeps its address. Only the end of the text, "/" or "?" may follow.
  if (base_url.compare(0, site.size(), site) == 0 &&
      (base_url.size() == site.size() || base_url[site.size()] == '/' || base_url[site.size()] == '?'))
    return endpoints::apply(origin_override, base_url);
  return base_url;
}

}  // namespace

std::optional<std::string_view> str_after(std::string_view text, std::string_view marker) {
  const auto at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const auto start = at + marker.size();
  const auto end = text.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  // The result is a view into text, not a copy, so the caller must keep text alive while using it.
  return text.substr(start, end - start);
}

const json* pick_track(const json& renderer) {
  const json* tracks = member(renderer, "captionTracks");
  if (!tracks || !tracks->is_array()) return nullptr;

  // A hand-made track in the spoken language beats the automatic one, and the
  // automatic one beats tracks in other languages.
  for (const auto& automatic : *tracks) {
    // The first automatic track settles the choice, since the body below returns either way; later
    // automatic tracks are not looked at.
    if (!is_asr(automatic)) continue;
    const std::string spoken = base_language(automatic);
    // Languages are compared by base code and the first match in list order wins. For an automatic
    // "en" followed by hand-made "de" and "en-GB", the result is "en-GB".
    for (const auto& track : *tracks)
      if (!is_asr(track) && base_language(track) == spoken) return &track;
    return &automatic;
  }

  const json* audio_tracks = member(renderer, "audioTracks");
  const uint64_t audio_index = non_negative(member(renderer, "defaultAudioTrackIndex")).value_or(0);
  const json* audio = nullptr;
  if (audio_tracks && audio_tracks->is_array() && !audio_tracks->empty()) {
    // An index past the end falls back to the first audio track: with two audio tracks, index 5
    // selects entry 0.
    audio = audio_index < audio_tracks->size() ? &(*audio_tracks)[audio_index] : &(*audio_tracks)[0];
  }
  if (audio) {
    const auto index = non_negative(member(*audio, "defaultCaptionTrackIndex"));
    // An absent or out-of-range index is not an error; control drops to the first caption track
    // below.
    if (index && *index < tracks->size()) return &(*tracks)[*index];
  }
  return tracks->empty() ? nullptr : &(*tracks)[0];
}

std::optional<std::string_view> player_key(std::string_view page) { return str_after(page, kKeyMarker); }

Result<PlayerReading, Failure> read_player(std::string_view id, std::string_view text, const std::string& url) {
  PlayerReading r;
  auto read = jsonread::parse(text, jsonread::keep_every_later);
  if (!read) {
    net::Error error{net::ErrorKind::decode, url, std::move(read.error().text), std::nullopt};
    return err(Failure::from_transport(keyed("err.transcript.player_unparsable"), error));
  }
  r.player = std::move(read).value();
  // player and t below are references into r, so r is filled in place and must not be moved from
  // before the return.
  const json& player = r.player;

  // A record without a status becomes "?", which is not "OK", so it is refused as unplayable
  // rather than read further.
  const auto status = text_at(path(player, "playabilityStatus", "status")).value_or("?");
  if (status != "OK") {
    const auto reason = text_at(path(player, "playabilityStatus", "reason")).value_or("");
    return err(Failure::permanent_of(
        i18n::msg("err.transcript.not_playable").var("status", status).var("reason", reason).text()));
  }

  Transcript& t = r.transcript;
  t.video_id = std::string(id);
  t.title = text_at(path(player, "videoDetails", "title")).value_or(i18n::t("note.untitled"));
  t.channel = text_at(path(player, "videoDetails", "author")).value_or(i18n::t("note.unknown_channel"));
  t.length_seconds = length_seconds(path(player, "videoDetails", "lengthSeconds"));

  const json* renderer = path(player, "captions", "playerCaptionsTracklistRenderer");
  const json* tracks = renderer ? member(*renderer, "captionTracks") : nullptr;
  // Checked here although pick_track checks it again: that function gives null both for a missing
  // list and for an empty one, and the two get different messages.
  if (!tracks || !tracks->is_array()) return err(permanent("err.transcript.no_captions"));
  const json* track = pick_track(*renderer);
  if (!track) return err(permanent("err.transcript.no_usable_track"));
  t.language = text_at(member(*track, "languageCode")).value_or("?");
  t.auto_generated = is_asr(*track);
  auto base_url = text_at(member(*track, "baseUrl"));
  // Title, channel, length and language have fallbacks, but without an address there is nothing to
  // fetch, so this one is required.
  if (!base_url) return err(permanent("err.transcript.track_no_url"));
  r.caption_url = std::move(*base_url);
  return r;
}

Result<std::vector<Segment>, Failure> read_caption_document(std::string_view bytes) {
  const std::string body = text::lossy_utf8(bytes);
  // content is a view into body and serves only to test for emptiness and the first character.
  // Leading white space therefore does not hide a "<", while the parsers get the untrimmed body.
  const std::string_view content = text::trim(body);
  if (content.empty()) return err(permanent("err.transcript.caption_empty"));
  std::vector<Segment> segments;
  if (content.front() == '<') {
    segments = parse_xml_captions(body);
  } else {
    auto parsed = parse_json3_captions(body);
    if (!parsed) return err(Failure::permanent_of(std::move(parsed).error()));
    segments = std::move(parsed).value();
  }
  // Catches documents that have content but yield no segment, in either format. The message quotes
  // up to 200 code points of the body to show what came instead.
  if (segments.empty()) {
    return err(Failure::permanent_of(i18n::msg("err.transcript.zero_segments")
                                         .var("head", text::cut_code_points(body, 200))
                                         .text()));
  }
  return segments;
}

Result<Transcript, Failure> fetch(std::string_view link) {
  const auto id = parse_video_id(link);
  if (!id) return err(permanent("err.transcript.not_a_link"));

  // Empty means no override. The value is read once, so the origin below and the later rewrite of
  // the caption address agree.
  const std::string override_origin = endpoints::current().video_origin;
  const std::string origin = override_origin.empty() ? "https://" + std::string(kVideoWebHost)
                                                     : override_origin;
  net::CookieJar jar;  // cookies of the watch page go along with the later requests

  net::Request watch;
  watch.url = origin + "/watch?v=" + *id;
  watch.user_agent = kBrowserAgent;
  watch.accept_encoding = true;
  watch.headers = {{"Accept-Language", kAcceptLanguage}, {"Cookie", "CONSENT=YES+cb; SOCS=CAI"}};
  auto watch_body = run(watch, jar, kWatchStep);
  if (!watch_body) return err(std::move(watch_body).error());
  // This decoded copy must live to the end of the function: the key is a view into it, and the
  // chapters are read from it last.
  const std::string page = text::lossy_utf8(*watch_body);
  watch_body->clear();

  const auto key = player_key(page);
  if (!key) return err(permanent("err.transcript.no_api_key"));

  net::Request player_request;
  player_request.method = "POST";
  player_request.url = origin + "/youtubei/v1/player?key=" + std::string(*key);
  player_request.user_agent = kAndroidAgent;
  player_request.accept_encoding = true;
  player_request.headers = {{"Accept-Language", kAcceptLanguage}, {"Content-Type", "application/json"}};
  player_request.body = player_body(*id);
  auto player_text = run(player_request, jar, kPlayerStep);
  if (!player_text) return err(std::move(player_text).error());
  auto reading = read_player(*id, *player_text, player_request.url);
  if (!reading) return err(std::move(reading).error());
  // Moves only the transcript out of reading; its caption address and parsed record are still
  // needed further down.
  Transcript t = std::move(reading->transcript);

  // The address comes from outside: the HTTP client refuses anything but an
  // absolute http(s) address before making a request.
  net::Request caption_request;
  // Unlike the two earlier addresses, this one is not built from origin, so the override has to be
  // applied to it separately.
  caption_request.url = caption_address(reading->caption_url, override_origin);
  caption_request.user_agent = kBrowserAgent;
  caption_request.accept_encoding = true;
  caption_request.headers = {{"Accept-Language", kAcceptLanguage}};
  auto caption_bytes = run(caption_request, jar, kCaptionStep);
  if (!caption_bytes) return err(std::move(caption_bytes).error());
  auto segments = read_caption_document(*caption_bytes);
  if (!segments) return err(std::move(segments).error());
  t.segments = std::move(segments).value();

  // Works on the page and record already in hand, so it costs no request. As it never fails, a
  // video without chapters still gives a full transcript.
  t.chapters = chapters_for(page, reading->player);
  return t;
}

}  // namespace korvanel::transcript
