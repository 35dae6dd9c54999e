// Emscripten 3.1.6 writes, for Node, CommonJS's __dirname into its ES module,
// where it does not exist. It is only the folder to fetch a separate .wasm
// from, and with SINGLE_FILE the WebAssembly is inside the module.
var __dirname = '';
