// Checks the protocol cases against the protocol's own JSON schema: every encoding the records
// produce is valid for its definition, and every input marked so is refused by the schema too.
//   node schema_check.mjs <peers dir> <cases.json>
// Prints one line per disagreement and exits 1 if there was any.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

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
for (const c of cases.round_trips) {
  const validate = validator(c.record);
  if (!validate) {
    console.log(`${c.what}: no definition ${c.record}`);
    faults++;
  } else if (!validate(c.out)) {
    console.log(`${c.what}: encoding refused: ${ajv.errorsText(validate.errors)}`);
    faults++;
  }
}
for (const c of cases.refusals) {
  if (!c.schema_refuses) continue;
  const validate = validator(c.record);
  if (validate && validate(c.in)) {
    console.log(`${c.what}: the schema takes what the records refuse`);
    faults++;
  }
}
process.exit(faults ? 1 : 0);
