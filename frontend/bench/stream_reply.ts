// A reply of about `chars` characters with what agents write: paragraphs with inline
// marks, lists, a table and fenced code, so every part of the Markdown view is drawn.
const kSections = [
  "## Step {n}\n\nThe **first** part of step {n} reads the `input` and checks it against the *expected* shape; see [the notes](https://example.com/notes/{n}).\n\n",
  "- read the file\n- parse each line\n- keep what matches\n\n",
  "```ts\nfunction step{n}(lines: string[]) {\n  return lines.filter((line) => line.includes(\"{n}\"));\n}\n```\n\n",
  "| name | value |\n| --- | --- |\n| step | {n} |\n| done | yes |\n\n",
  "Then the results of step {n} go to the next stage, which merges them with what came before and writes a summary.\n\n",
];

export function streamedReply(chars: number): string {
  let text = "";
  for (let n = 0; text.length < chars; n += 1) text += (kSections[n % kSections.length] ?? "").replaceAll("{n}", String(n));
  return text.slice(0, chars);
}
