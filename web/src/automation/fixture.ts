// What every fixture of the test page is given: the page's query.
export interface FixtureProps {
  params: URLSearchParams;
}
