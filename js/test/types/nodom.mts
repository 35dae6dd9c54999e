// A program compiled without the DOM's declarations (a Node program without
// lib "dom"): the package's own declarations need none of its names.
import {gate, init, peakLines} from 'specgate';

await init(new Uint8Array(0));
export const lines: string = peakLines(gate(new Int16Array(3)).peaks);
