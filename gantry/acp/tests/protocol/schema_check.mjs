// Checks the protocol cases against the protocol's own JSON schema and against the SDK's own
// decoders: every encoding the records produce is valid for its definition and read by the SDK,
// every input marked so is refused by both, and every input the records forgive the SDK forgives.
//   node schema_check.mjs <peers dir> <cases.json>
// Prints one line per disagreement and exits 1 if there was any.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { pathToFileURL } from "node:url";

const [peers, casesFile] = process.argv.slice(2);
const require = createRequire(path.join(peers, "package.json"));
const Ajv2020 = require("ajv/dist/2020").default;
const schema = JSON.parse(
  readFileSync(
    path.join(peers, "node_modules/@agentclientprotocol/sdk/schema/v1/schema.json"),
    "utf8",
  ),
);
const cases = JSON.parse(readFileSync(casesFile, "utf8"));
// The SDK's generated decoders, one `z<Record>` a definition (not among the package's exports).
const decoders = await import(
  pathToFileURL(
    path.join(peers, "node_modules/@agentclientprotocol/sdk/dist/v1/schema/zod.gen.js"),
  ).href
);

const ajv = new Ajv2020({ strict: false, allErrors: false });
const integer = (min, max) => ({
  type: "number",
  validate: (n) => Number.isInteger(n) && n >= min && n <= max,
});
ajv.addFormat("uint16", integer(0, 65535));
ajv.addFormat("uint32", integer(0, 4294967295));
ajv.addFormat("uint64", integer(0, Number.MAX_SAFE_INTEGER));
ajv.addFormat("int32", integer(-2147483648, 2147483647));
ajv.addFormat("int64", integer(Number.MIN_SAFE_INTEGER, Number.MAX_SAFE_INTEGER));
ajv.addFormat("double", { type: "number", validate: () => true });
ajv.addFormat("uri", (text) => URL.canParse(text));
ajv.addSchema(schema, "acp");

const validator = (record) => ajv.getSchema(`acp#/$defs/${record}`);
let faults = 0;
const fault = (text) => {
  console.log(text);
  faults++;
};
// Whether the SDK reads `value` as `record`; a missing decoder is a fault of its own.
const sdk_reads = (c, value) => {
  const decoder = decoders[`z${c.record}`];
  if (!decoder) {
    fault(`${c.what}: the SDK has no decoder for ${c.record}`);
    return undefined;
  }
  const read = decoder.safeParse(value);
  return read.success ? { ok: true } : { ok: false, why: read.error.issues[0]?.message };
};
const check_encoding = (c) => {
  const validate = validator(c.record);
  if (!validate) {
    fault(`${c.what}: no definition ${c.record}`);
  } else if (!validate(c.out)) {
    fault(`${c.what}: encoding refused: ${ajv.errorsText(validate.errors)}`);
  }
  const read = sdk_reads(c, c.out);
  if (read && !read.ok) fault(`${c.what}: the SDK refuses the encoding: ${read.why}`);
};
for (const c of cases.round_trips) check_encoding(c);
for (const c of cases.refusals) {
  if (!c.schema_refuses) continue;
  const validate = validator(c.record);
  if (validate && validate(c.in)) fault(`${c.what}: the schema takes what the records refuse`);
  const read = sdk_reads(c, c.in);
  if (read && read.ok) fault(`${c.what}: the SDK takes what the records refuse`);
}
for (const c of cases.forgiven ?? []) {
  check_encoding(c);
  const read = sdk_reads(c, c.in);
  if (read && !read.ok) fault(`${c.what}: the SDK refuses what the records forgive: ${read.why}`);
}
process.exit(faults ? 1 : 0);
