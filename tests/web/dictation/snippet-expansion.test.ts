import { describe, expect, it } from "vitest";
import { expandSnippets, type SnippetLike } from "../../../web/dictation/snippet-expansion";

const snippet = (id: string, trigger: unknown, content: unknown = `<${id}>`): SnippetLike => ({ id, trigger, content });

describe("expandSnippets", () => {
  const brb = snippet("brb", "brb", "be right back");

  it.each([
    ["whole transcript with a final mark", "Brb.", [brb], "be right back", ["brb"]],
    ["whole transcript with spaces and marks", "  my address!! ", [snippet("addr", "my address", "Jl. Merdeka 1")], "Jl. Merdeka 1", ["addr"]],
    ["whole transcript with full-width marks", "brb。！", [brb], "be right back", ["brb"]],
    ["inline after other words", "see you, brb", [brb], "see you, be right back", ["brb"]],
    ["inline between parentheses", "(brb)", [brb], "(be right back)", ["brb"]],
    ["twice inline", "brb and brb", [brb], "be right back and be right back", ["brb", "brb"]],
    ["letter after the trigger", "brbx", [brb], "brbx", []],
    ["letter before the trigger", "xbrb", [brb], "xbrb", []],
    ["underscore after the trigger", "brb_", [brb], "brb_", []],
    ["combining mark after the trigger", "brb\u0301 ok", [brb], "brb\u0301 ok", []],
    ["digit before the trigger", "1brb ok", [brb], "1brb ok", []],
    // The boundaries are the transcript's characters as said: these symbols fold to letters or
    // digits ("tm", "°c", "no", "mhz") but are none themselves.
    ["trade mark after the trigger", "brb™", [brb], "be right back™", ["brb"]],
    ["degree Celsius before the trigger", "℃brb", [brb], "℃be right back", ["brb"]],
    ["numero sign on both sides", "№brb№", [brb], "№be right back№", ["brb"]],
    ["square unit after the trigger", "brb㎒ ok", [brb], "be right back㎒ ok", ["brb"]],
    ["circled digit (a number) after the trigger", "brb① ok", [brb], "brb① ok", []],
    ["astral letter after the trigger", "brb\u{1D400}", [brb], "brb\u{1D400}", []],
    ["astral letter before the trigger", "\u{1D400}brb", [brb], "\u{1D400}brb", []],
    ["emoji on both sides", "\u{1F600}brb\u{1F600}", [brb], "\u{1F600}be right back\u{1F600}", ["brb"]],
    ["fullwidth letter after the trigger", "brbｘ", [brb], "brbｘ", []],
  ])("%s", (_name, transcript, snippets, text, used) => {
    expect(expandSnippets(transcript, snippets)).toEqual({ text, used });
  });

  it("prefers the longest trigger and falls back when it fails its end boundary", () => {
    const list = [snippet("email", "email", "me@example.test"), snippet("sig", "email sig", "-- Me")];
    expect(expandSnippets("my email sig please", list)).toEqual({ text: "my -- Me please", used: ["sig"] });
    expect(expandSnippets("my email signature", list)).toEqual({ text: "my me@example.test signature", used: ["email"] });
  });

  it("a trigger that fails its boundary next to a folded symbol lets a shorter one fit there", () => {
    const list = [snippet("email", "email", "me@example.test"), snippet("sig", "email sig", "-- Me")];
    // "ﬁ" folds to "fi", letters both: "email sigﬁ" is no "email sig", but "email" still stands alone.
    expect(expandSnippets("my email sigﬁ", list)).toEqual({ text: "my me@example.test sigﬁ", used: ["email"] });
    expect(expandSnippets("my email sig™", list)).toEqual({ text: "my -- Me™", used: ["sig"] });
  });

  it("keys triggers by normalised text and matches any white space between words", () => {
    const list = [snippet("addr", "My  Address", "ADDR")];
    expect(expandSnippets("send MY\naddress now", list)).toEqual({ text: "send ADDR now", used: ["addr"] });
    expect(expandSnippets("send my\t\taddress", list).used).toEqual(["addr"]);
  });

  it("matches a compatibility-form trigger inline as in the whole transcript", () => {
    const list = [snippet("mhz", "\u3392", "megahertz")];
    expect(expandSnippets("MHz", list)).toEqual({ text: "megahertz", used: ["mhz"] });
    expect(expandSnippets("at 5 MHz today", list)).toEqual({ text: "at 5 megahertz today", used: ["mhz"] });
  });

  // Both sides are normalised and folded; what is replaced is the transcript's own span.
  it.each([
    ["dotted capital I", "İzmir", "kota İzmir hari ini", "kota <s> hari ini"],
    ["title-case digraph", "ǅemal", "halo ǅemal!", "halo <s>!"],
    ["ligature in the transcript", "file", "open the ﬁle now", "open the <s> now"],
    ["ligature in the trigger", "ﬁle", "open the FILE now", "open the <s> now"],
    ["combining accent in the transcript", "café", "ke cafe\u0301 itu", "ke <s> itu"],
    ["precomposed accent in the transcript", "cafe\u0301", "ke CAFÉ itu", "ke <s> itu"],
    ["text on both sides kept as spoken", "café", "ǅ ﬁ cafe\u0301 İ", "ǅ ﬁ <s> İ"],
  ])("matches a trigger whatever its form: %s", (_name, trigger, transcript, text) => {
    expect(expandSnippets(transcript, [snippet("s", trigger)])).toEqual({ text, used: ["s"] });
  });

  it.each([
    ["İzmir", "İZMIR."],
    ["ǅemal", "ǄEMAL"],
    ["file", " ﬁle! "],
  ])("takes a whole transcript in another form: %s", (trigger, transcript) => {
    expect(expandSnippets(transcript, [snippet("s", trigger)])).toEqual({ text: "<s>", used: ["s"] });
  });

  it.each([
    ["a combining accent after the trigger", "cafe", "ke cafe\u0301 itu"],
    ["a part of one character's normal form", "2", "ambil ½ saja"],
    ["the dotless i for the dotted one", "izmir", "kota İzmir"],
  ])("does not match %s", (_name, trigger, transcript) => {
    expect(expandSnippets(transcript, [snippet("s", trigger)])).toEqual({ text: transcript, used: [] });
  });

  it("never expands a key shared by two snippets", () => {
    const list = [snippet("a", "BRB", "one"), snippet("b", "brb", "two"), snippet("c", "ok", "fine")];
    expect(expandSnippets("brb ok", list)).toEqual({ text: "brb fine", used: ["c"] });
  });

  it("takes trigger characters literally", () => {
    const list = [snippet("plus", "a+b", "SUM"), snippet("dot", "a.b", "DOT"), snippet("brackets", "(x|y)", "ALT")];
    expect(expandSnippets("is a+b here", list).text).toBe("is SUM here");
    expect(expandSnippets("is a.b here", list).text).toBe("is DOT here");
    expect(expandSnippets("is axb here", list)).toEqual({ text: "is axb here", used: [] });
    expect(expandSnippets("x or y", list).used).toEqual([]);
  });

  it("inserts contents literally, replacement patterns included", () => {
    expect(expandSnippets("pay brb", [snippet("s", "brb", "$& and $1")]).text).toBe("pay $& and $1");
  });

  it.each([
    ["blank content", snippet("s", "brb", "   ")],
    ["content over 4,000 characters", snippet("s", "brb", "x".repeat(4001))],
    ["empty trigger", snippet("s", "  ", "text")],
    ["trigger over 64 characters", snippet("s", "b".repeat(65), "text")],
    ["trigger that is not a text", snippet("s", 42, "text")],
    ["content that is not a text", snippet("s", "brb", null)],
  ])("skips a snippet with %s", (_name, bad) => {
    const transcript = typeof bad.trigger === "string" ? `say ${bad.trigger}` : "say 42";
    expect(expandSnippets(transcript, [bad, null])).toEqual({ text: transcript, used: [] });
  });

  it("keeps a content of exactly 4,000 characters", () => {
    const content = "y".repeat(4000);
    expect(expandSnippets("brb", [snippet("s", "brb", content)]).text).toBe(content);
  });

  it("answers the transcript unchanged without snippets or text", () => {
    expect(expandSnippets("hello brb", [])).toEqual({ text: "hello brb", used: [] });
    expect(expandSnippets("", [brb])).toEqual({ text: "", used: [] });
  });
});
