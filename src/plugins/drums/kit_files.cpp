#include "plugins/drums/kit_files.h"

#include <sys/stat.h>

#include "common/base/text.h"

namespace orvane::drums {

namespace {

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

#define ORVANE_TRY(var, expr) \
  auto var = (expr);          \
  if (!var) return make_error(std::string(var.error()))

Result<std::vector<KitSample>> read_samples(const XmlElement& root, const std::string& audio_dir) {
  RecordReader r(root);
  ORVANE_TRY(version, r.optional_text("version"));
  ORVANE_TRY(name, r.text("name"));
  ORVANE_TRY(samples_el, r.child("samples"));
  ORVANE_TRY(sample_list, RecordReader(**samples_el).list("sample"));
  std::vector<KitSample> samples;
  for (const XmlElement* s : *sample_list) {
    RecordReader sr(*s);
    KitSample sample;
    ORVANE_TRY(sname, sr.text("name"));
    ORVANE_TRY(power, sr.f32("power"));
    ORVANE_TRY(normalized, sr.optional_text("normalized"));
    ORVANE_TRY(files, sr.list("audiofile"));
    sample.name = std::move(*sname);
    sample.power = *power;
    sample.normalized = *normalized && **normalized == "true";
    for (const XmlElement* f : *files) {
      RecordReader fr(*f);
      ORVANE_TRY(channel, fr.text("channel"));
      ORVANE_TRY(file, fr.text("file"));
      ORVANE_TRY(file_channel, fr.u64("filechannel"));
      KitAudioFile a;
      a.channel = std::move(*channel);
      a.path = to_valid_utf8(join_kit_path(audio_dir, *file));
      a.file = std::move(*file);
      a.file_channel = *file_channel == 0 ? 0 : *file_channel - 1;
      sample.audio_files.push_back(std::move(a));
    }
    samples.push_back(std::move(sample));
  }
  return samples;
}

Result<DrumKit> read_kit_records(const XmlElement& root) {
  RecordReader r(root);
  DrumKit kit;
  ORVANE_TRY(name, r.text("name"));
  ORVANE_TRY(description, r.optional_text("description"));
  ORVANE_TRY(rate, r.optional_u32("samplerate"));
  ORVANE_TRY(channels_el, r.child("channels"));
  ORVANE_TRY(instruments_el, r.child("instruments"));
  kit.name = std::move(*name);
  kit.description = description->value_or("");
  kit.sample_rate = rate->value_or(44100);
  ORVANE_TRY(channel_list, RecordReader(**channels_el).list("channel"));
  for (const XmlElement* c : *channel_list) {
    ORVANE_TRY(cname, RecordReader(*c).text("name"));
    kit.channels.push_back({std::move(*cname), kit.channels.size()});
  }
  ORVANE_TRY(instrument_list, RecordReader(**instruments_el).list("instrument"));
  for (const XmlElement* i : *instrument_list) {
    RecordReader ir(*i);
    KitInstrument inst;
    ORVANE_TRY(iname, ir.text("name"));
    ORVANE_TRY(group, ir.optional_text("group"));
    ORVANE_TRY(file, ir.text("file"));
    ORVANE_TRY(maps, ir.list("channelmap"));
    inst.name = std::move(*iname);
    inst.group = group->value_or("");
    inst.file = std::move(*file);
    for (const XmlElement* m : *maps) {
      RecordReader mr(*m);
      ORVANE_TRY(in, mr.text("in"));
      ORVANE_TRY(out, mr.text("out"));
      ORVANE_TRY(main, mr.optional_text("main"));
      inst.channel_maps.push_back({std::move(*in), std::move(*out), *main && **main == "true"});
    }
    kit.instruments.push_back(std::move(inst));
  }
  return kit;
}

#undef ORVANE_TRY

}  // namespace

std::string kit_error_message(const std::string& instrument_path, const std::string& message) {
  return to_valid_utf8(instrument_path) + ": " + message;
}

KitResult<std::vector<KitSample>> read_instrument_text(std::string_view text, const std::string& instrument_path,
                                                       const std::string& kit_dir) {
  Result<XmlElement> root = parse_xml_document(text, "InstrumentFileXml");
  if (!root) return KitLoadError::xml(kit_error_message(instrument_path, root.error()));
  const std::string audio_dir = parent_of(instrument_path).value_or(kit_dir);
  Result<std::vector<KitSample>> samples = read_samples(*root, audio_dir);
  if (!samples) return KitLoadError::xml(kit_error_message(instrument_path, samples.error()));
  return std::move(*samples);
}

KitResult<std::vector<KitSample>> read_instrument_file(const std::string& instrument_path, const std::string& kit_dir) {
  KitResult<std::string> text = read_xml_text(instrument_path);
  if (!text) return text.error();
  return read_instrument_text(*text, instrument_path, kit_dir);
}

KitResult<DrumKit> read_kit_text(std::string_view text) {
  Result<XmlElement> root = parse_xml_document(text, "DrumkitXml");
  if (!root) return KitLoadError::xml(root.error());
  Result<DrumKit> kit = read_kit_records(*root);
  if (!kit) return KitLoadError::xml(kit.error());
  return std::move(*kit);
}

KitResult<DrumKit> parse_kit(const std::string& kit_path) {
  if (!path_exists(kit_path)) {
    return KitLoadError::invalid("Kit path does not exist: \"" + escape_debug(kit_path) + "\"");
  }
  KitResult<std::string> text = read_xml_text(kit_path);
  if (!text) return text.error();
  KitResult<DrumKit> kit = read_kit_text(*text);
  if (!kit) return kit.error();
  const std::string kit_dir = parent_of(kit_path).value_or(".");
  for (KitInstrument& inst : kit->instruments) {
    const std::string instrument_path = join_kit_path(kit_dir, inst.file);
    // A missing instrument file leaves the instrument without samples.
    if (!path_exists(instrument_path)) continue;
    KitResult<std::vector<KitSample>> samples = read_instrument_file(instrument_path, kit_dir);
    if (!samples) return samples.error();
    inst.samples = std::move(*samples);
  }
  return std::move(*kit);
}

KitResult<MidiMap> read_midimap_text(std::string_view text) {
  Result<XmlElement> root = parse_xml_document(text, "MidimapXml");
  if (!root) return KitLoadError::xml(root.error());
  Result<std::vector<const XmlElement*>> maps = RecordReader(*root).list("map");
  if (!maps) return KitLoadError::xml(maps.error());
  MidiMap table;
  for (const XmlElement* m : *maps) {
    RecordReader mr(*m);
    Result<uint8_t> note = mr.u8("note");
    if (!note) return KitLoadError::xml(note.error());
    Result<std::string> instr = mr.text("instr");
    if (!instr) return KitLoadError::xml(instr.error());
    table[*note] = std::move(*instr);
  }
  return table;
}

KitResult<MidiMap> read_midimap(const std::string& path) {
  if (!path_exists(path)) return KitLoadError::invalid("Midimap path does not exist: " + to_valid_utf8(path));
  KitResult<std::string> text = read_xml_text(path);
  if (!text) return text.error();
  return read_midimap_text(*text);
}

}  // namespace orvane::drums
