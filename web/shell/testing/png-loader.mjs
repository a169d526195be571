// Node module hooks for the page's unit tests: a picture import answers its
// file name, as the page build answers its hashed address.
export async function load(url, context, nextLoad) {
  if (url.endsWith(".png")) {
    const name = url.slice(url.lastIndexOf("/") + 1);
    return { format: "module", shortCircuit: true, source: `export default ${JSON.stringify(`/assets/${name}`)};` };
  }
  return nextLoad(url, context);
}
