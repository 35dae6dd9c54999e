// The same package from CommonJS: require() and its declarations.
import specgate = require('specgate');

const {gated, peaks} = specgate.gate(new Int16Array(600), 1);
const code: specgate.SpecgateErrorCode = 'SHORT_HEADER';
{
  using g = new specgate.Gate(1);
  g.push(gated);
}
console.log(specgate.version, specgate.peakLines(peaks), code);
