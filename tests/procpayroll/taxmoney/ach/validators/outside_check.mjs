// The outside checks of the ACH file tests, run by ach_file_tests.
//   node outside_check.mjs NODE_MODULES ach FILE...   each file through achkit's validate()
//   node outside_check.mjs NODE_MODULES x12 FILE...   each file through node-x12's strict parser
// Prints one line per problem and exits 1 when any file fails, 2 when a checker cannot be loaded.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [modules, mode, ...files] = process.argv.slice(2);
let failed = 0;
try {
  if (mode === 'ach') {
    const { validate } = await import(pathToFileURL(join(modules, 'achkit', 'dist', 'index.js')).href);
    for (const f of files) {
      const { ok, errors } = validate(readFileSync(f, 'latin1'));
      if (!ok) {
        failed++;
        for (const e of errors) console.log(`${f}: ${e.code} ${e.field}: ${e.message}`);
      }
    }
  } else if (mode === 'x12') {
    const { X12Parser } = createRequire(join(modules, 'noop.js'))('node-x12');
    for (const f of files) {
      try {
        new X12Parser(true).parse(readFileSync(f, 'latin1'));
      } catch (e) {
        failed++;
        console.log(`${f}: ${e.message}`);
      }
    }
  } else {
    console.log(`unknown mode ${mode}`);
    process.exit(2);
  }
} catch (e) {
  console.log(`checker not loaded from ${modules}: ${e.message}`);
  process.exit(2);
}
process.exit(failed ? 1 : 0);
